//! Embeds ./migrations at compile time and lists what was embedded.
//! Change a file under migrations/ and rebuild: the checksum follows.

use vorn::migrate::{MigrationType, Migrator};

static MIGRATOR: Migrator = vorn::migrate!("./migrations");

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
