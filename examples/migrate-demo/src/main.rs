//! Embeds ./migrations at compile time and lists what was embedded.
//! Change a file under migrations/ and rebuild: the checksum follows.
//!
//! Then maps a row of the `accounts` table those migrations create to a
//! struct with `#[derive(vorn::FromRow)]`, one column holding an enum with
//! `#[derive(vorn::Type)]`. No server is needed: the row is built in memory,
//! the way the database would send it (every value as text).
//!
//! Last, three statements checked at compile time by the query macro from
//! the cache files in .vorn/ (the `.env` file turns offline mode on): an
//! anonymous record, a scalar and a statement read from queries/.

use vorn::migrate::{MigrationType, Migrator};
use vorn::mysql::{MySqlArguments, MySqlRow, MySqlTypeInfo};
use vorn::{Arguments, FromRow};

static MIGRATOR: Migrator = vorn::migrate!("./migrations");

/// How an account was created; stored as the text of its variant.
#[derive(Debug, Clone, Copy, PartialEq, vorn::Type)]
#[vorn(rename_all = "snake_case")]
enum Origin {
    SignUp,
    Invitation,
    #[vorn(rename = "import")]
    BulkImport,
}

/// One row of `accounts`.
#[derive(vorn::FromRow)]
struct Account {
    id: i64,
    name: String,
    email: Option<String>,
    /// Not a column of the table: defaulted when the query has no `origin`.
    #[vorn(default)]
    origin: Option<Origin>,
}

fn main() {
    println!("{} migrations embedded", MIGRATOR.migrations.len());
    for m in MIGRATOR.migrations.iter() {
        let kind = match m.migration_type {
            MigrationType::Simple => "simple",
            MigrationType::ReversibleUp => "up",
            MigrationType::ReversibleDown => "down",
        };
        let checksum: String = m.checksum.iter().map(|b| format!("{b:02x}")).collect();
        let no_tx = if m.no_tx { " (no transaction)" } else { "" };
        println!("{:>4}  {:<6}  {}{}", m.version, kind, m.description, no_tx);
        println!("      sha384 {checksum}");
    }

    // The enum is sent as its text...
    let mut args = MySqlArguments::default();
    args.add(Origin::BulkImport).expect("encodes");
    println!("Origin::BulkImport is sent as {:?}", args.text(0).unwrap_or("NULL"));

    // ...and read back from a row, with the other columns.
    let row = MySqlRow::new()
        .column("id", MySqlTypeInfo::new("BIGINT"), Some("1"))
        .column("name", MySqlTypeInfo::new("VARCHAR"), Some("Ada"))
        .column("email", MySqlTypeInfo::new("VARCHAR"), None)
        .column("origin", MySqlTypeInfo::__enum(), Some("invitation"));
    show(&Account::from_row(&row).expect("the row maps to an account"));
    let without_origin = MySqlRow::new()
        .column("id", MySqlTypeInfo::new("BIGINT"), Some("2"))
        .column("name", MySqlTypeInfo::new("VARCHAR"), Some("Grace"))
        .column("email", MySqlTypeInfo::new("VARCHAR"), Some("grace@example.com"));
    show(&Account::from_row(&without_origin).expect("origin is defaulted"));

    queries();
}

/// The query macro: arguments bound and checked against the statement's
/// parameters, rows mapped into records whose field types come from the
/// statement's description.
fn queries() {
    let id = 1i64;
    let mut account = vorn::query!("SELECT id, name, email FROM accounts WHERE id = ?", id);
    let row = MySqlRow::new()
        .column("id", MySqlTypeInfo::new("BIGINT"), Some("1"))
        .column("name", MySqlTypeInfo::new("VARCHAR"), Some("Ada"))
        .column("email", MySqlTypeInfo::new("VARCHAR"), None);
    let record = account.map_row(row).expect("the row maps to the record");
    let (name, email): (String, Option<String>) = (record.name.clone(), record.email.clone());
    println!("query!: {record:?} (name {name:?}, email {email:?})");

    let without_email = vorn::query_scalar!("SELECT COUNT(*) FROM accounts WHERE email IS NULL");
    let count: i64 = without_email
        .map_row(&MySqlRow::new().column("COUNT(*)", MySqlTypeInfo::new("BIGINT"), Some("1")))
        .expect("a count");
    println!("query_scalar!: {count} account(s) without an email");

    let rename = vorn::query_file!("queries/rename_account.sql", "Ada Lovelace", id);
    let args = rename.arguments().expect("the arguments encode");
    println!(
        "query_file!: {:?} with {:?} and {:?}",
        rename.sql().trim_end(),
        args.text(0).unwrap_or("NULL"),
        args.text(1).unwrap_or("NULL")
    );
}

fn show(a: &Account) {
    println!(
        "account {}: {}, email {:?}, origin {:?}",
        a.id, a.name, a.email, a.origin
    );
}

// `cargo test` runs this: the test gets the migrator of ./migrations (found
// by default) and the fixture src/fixtures/accounts.sql.
#[cfg(test)]
mod tests {
    use vorn::testing::TestArgs;

    #[vorn::test(fixtures("accounts"))]
    async fn accounts_fixture_is_embedded(args: TestArgs) {
        let migrator = args.migrator.expect("./migrations is installed by default");
        assert_eq!(migrator.migrations.len(), super::MIGRATOR.migrations.len());
        assert_eq!(args.fixtures[0].path, "fixtures/accounts.sql");
        assert!(args.fixtures[0].contents.starts_with("INSERT INTO accounts"));
    }
}
