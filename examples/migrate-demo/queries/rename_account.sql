UPDATE accounts SET name = ? WHERE id = ?
