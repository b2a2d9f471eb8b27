-- KELP database: the account both programs use, one example data table that the
-- poller fills and the plotter reads, the `interface` inventory the plotter reads,
-- the accounts of kelpdiscover and of the web server's CGI programs, and the
-- database and account of kelpconsolidate.
-- Safe to load more than once.
--   mariadb -u root < sql/schema.sql
--
-- CHANGE THE PASSWORDS: each account's password here is its name ('snmp' is
-- also the build default, KELP_DEFAULT_DB_PASS, of a fresh kelp.conf).
-- kelp-set-passwords (scripts/set-passwords in the source tree) sets every
-- account created below, at every host, from the password files that the
-- installed kelp.conf files name with DB_Pass_File.

CREATE DATABASE IF NOT EXISTS `kelp`;

-- DB_Host "localhost" connects through the server's socket, "127.0.0.1" over TCP.
CREATE USER IF NOT EXISTS 'snmp'@'localhost' IDENTIFIED BY 'snmp';
CREATE USER IF NOT EXISTS 'snmp'@'127.0.0.1' IDENTIFIED BY 'snmp';
-- The poller only inserts rows and the plotter only reads them.
GRANT SELECT, INSERT ON `kelp`.* TO 'snmp'@'localhost';
GRANT SELECT, INSERT ON `kelp`.* TO 'snmp'@'127.0.0.1';

-- One data table per table name of the target list, all of this shape: the
-- poller's insert names no columns, so exactly these three columns in this order.
-- The index covers the plotter's range query (id, time span) and its values.
CREATE TABLE IF NOT EXISTS `kelp`.`traffic` (
  `id` INT NOT NULL,
  `dtime` DATETIME NOT NULL,
  `counter` BIGINT UNSIGNED NOT NULL,
  KEY `id_dtime_counter` (`id`, `dtime`, `counter`)
) ENGINE=InnoDB;

-- The interface inventory. The plotter reads `id`, `speed` (bits per second, for
-- its y axis) and `description` (a legend title); kelpdiscover fills the rest and
-- keeps each interface's `id` for as long as the interface exists on its agent,
-- found again by its name (`if_name`, else `if_descr`). Rows written by hand leave
-- the discovery columns NULL. Names, descriptions and aliases are the agent's
-- bytes, kept as they were sent (VARBINARY: any byte, no character set).
CREATE TABLE IF NOT EXISTS `kelp`.`interface` (
  `id` INT NOT NULL PRIMARY KEY,
  `speed` BIGINT NOT NULL DEFAULT 0,
  `description` VARCHAR(255) NOT NULL DEFAULT '',
  `agent` VARCHAR(255) NULL,          -- host field of the target lines: HOST or HOST:PORT
  `if_index` INT UNSIGNED NULL,       -- ifIndex at the last discovery
  `if_name` VARBINARY(255) NULL,      -- ifName (ifXTable), NULL when the agent has none
  `if_descr` VARBINARY(255) NULL,     -- ifDescr
  `if_alias` VARBINARY(255) NULL,     -- ifAlias (ifXTable)
  `if_type` INT NULL,                 -- ifType (IANAifType)
  `if_admin_status` TINYINT NULL,     -- ifAdminStatus: 1 up, 2 down, 3 testing
  `polled` TINYINT NOT NULL DEFAULT 0, -- 1 while the target list has its lines
  `first_seen` DATETIME NULL,
  `last_seen` DATETIME NULL,
  KEY `agent_if_name` (`agent`, `if_name`)
) ENGINE=InnoDB;

-- A database made before the inventory: the same columns added in place (safe to
-- run again). This is the whole migration; rows and ids stay as they are.
ALTER TABLE `kelp`.`interface`
  ADD COLUMN IF NOT EXISTS `agent` VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS `if_index` INT UNSIGNED NULL,
  ADD COLUMN IF NOT EXISTS `if_name` VARBINARY(255) NULL,
  ADD COLUMN IF NOT EXISTS `if_descr` VARBINARY(255) NULL,
  ADD COLUMN IF NOT EXISTS `if_alias` VARBINARY(255) NULL,
  ADD COLUMN IF NOT EXISTS `if_type` INT NULL,
  ADD COLUMN IF NOT EXISTS `polled` TINYINT NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS `first_seen` DATETIME NULL,
  ADD COLUMN IF NOT EXISTS `last_seen` DATETIME NULL,
  ADD KEY IF NOT EXISTS `agent_if_name` (`agent`, `if_name`);

-- ifAdminStatus at the last discovery (the overview's "admin-down"), NULL
-- where the agent sent none or the row was written by hand. An inventory made
-- before it gets it from this one statement (safe to run again); until then
-- kelpdiscover writes the other columns as before and the overview has no
-- admin-down. kelpdiscover's rights on `interface` cover it.
ALTER TABLE `kelp`.`interface` ADD COLUMN IF NOT EXISTS `if_admin_status` TINYINT NULL;

-- The poller's status table (kelp.conf: Status_Table poll_status; without the
-- key nothing is written). One row per agent (`tbl` and `oid` empty,
-- `interface_id` 0), written every round: its outcome (answered when one of
-- its targets answered), the round's time (`polled`) and the last round one
-- of them answered. One row per target (`agent`, `tbl`, `oid`, `interface_id`
-- of its target line), written when its outcome changes: "answered", "no
-- response" or "error" with the error's text, the round it began (`since`)
-- and, once it stopped answering, its last answer. A target row saying
-- "answered" answered in its agent's last round: its last answer is the
-- agent row's. Rows of targets dropped from the list stay until deleted.
-- Another name: create it LIKE this one and grant the same rights on it.
CREATE TABLE IF NOT EXISTS `kelp`.`poll_status` (
  `agent` VARBINARY(63) NOT NULL,     -- host field of the target line
  `tbl` VARBINARY(63) NOT NULL,       -- data table; '' on the agent's row
  `oid` VARBINARY(127) NOT NULL,      -- '' on the agent's row
  `interface_id` INT NOT NULL,
  `outcome` VARCHAR(16) NOT NULL,     -- answered | no response | error
  `error` VARCHAR(255) NOT NULL DEFAULT '',
  `since` DATETIME NOT NULL,
  `polled` DATETIME NOT NULL,
  `last_answer` DATETIME NULL,
  PRIMARY KEY (`agent`, `tbl`, `oid`, `interface_id`),
  KEY `interface_id` (`interface_id`)
) ENGINE=InnoDB;
-- The poller's account writes only its rows: an upsert needs INSERT and UPDATE.
GRANT INSERT, UPDATE ON `kelp`.`poll_status` TO 'snmp'@'localhost';
GRANT INSERT, UPDATE ON `kelp`.`poll_status` TO 'snmp'@'127.0.0.1';

-- Each agent's system group at its last discovery (kelpdiscover): `agent` is
-- the host field of the target lines, as in `interface`; sysName and sysDescr
-- the agent's bytes, sysUpTime in hundredths of a second. A database made
-- before it gets it from this statement alone; `interface` is unchanged.
CREATE TABLE IF NOT EXISTS `kelp`.`agent` (
  `agent` VARCHAR(255) NOT NULL PRIMARY KEY,
  `sys_name` VARBINARY(255) NULL,
  `sys_descr` VARBINARY(1024) NULL,
  `sys_uptime` BIGINT UNSIGNED NULL,  -- hundredths of a second (TimeTicks)
  `seen` DATETIME NULL                -- when the values were read
) ENGINE=InnoDB;

-- kelpdiscover: writes the inventory and creates the data tables its target lines
-- name (CREATE TABLE ... LIKE `traffic`). Give it its own kelp.conf (-c) with
-- DB_User kelpdiscover. CHANGE THE PASSWORD as for 'snmp'.
CREATE USER IF NOT EXISTS 'kelpdiscover'@'localhost' IDENTIFIED BY 'kelpdiscover';
CREATE USER IF NOT EXISTS 'kelpdiscover'@'127.0.0.1' IDENTIFIED BY 'kelpdiscover';
GRANT SELECT, CREATE ON `kelp`.* TO 'kelpdiscover'@'localhost';
GRANT SELECT, CREATE ON `kelp`.* TO 'kelpdiscover'@'127.0.0.1';
GRANT INSERT, UPDATE ON `kelp`.`interface` TO 'kelpdiscover'@'localhost';
GRANT INSERT, UPDATE ON `kelp`.`interface` TO 'kelpdiscover'@'127.0.0.1';
GRANT INSERT, UPDATE ON `kelp`.`agent` TO 'kelpdiscover'@'localhost';
GRANT INSERT, UPDATE ON `kelp`.`agent` TO 'kelpdiscover'@'127.0.0.1';

-- The web server's CGI programs (kelpplot, the inventory endpoint) only read.
-- Their kelp.conf names DB_User kelpweb. CHANGE THE PASSWORD as for 'snmp'.
CREATE USER IF NOT EXISTS 'kelpweb'@'localhost' IDENTIFIED BY 'kelpweb';
CREATE USER IF NOT EXISTS 'kelpweb'@'127.0.0.1' IDENTIFIED BY 'kelpweb';
GRANT SELECT ON `kelp`.* TO 'kelpweb'@'localhost';
GRANT SELECT ON `kelp`.* TO 'kelpweb'@'127.0.0.1';

-- kelpconsolidate: the hour and day steps of every data table, in a database of
-- their own named after the data tables' database with "_steps" appended
-- (`kelp_steps` for DB_Database kelp). kelpconsolidate creates the tables in it
-- (`<table>_hour`, `<table>_day` and `consolidate_state`, see sql/steps.sql).
-- Give it its own kelp.conf (-c) with DB_User kelpconsolidate. It reads the data
-- tables and, only with a retention age (-r), deletes their old rows; it never
-- writes a data table otherwise. CHANGE THE PASSWORD as for 'snmp'.
CREATE DATABASE IF NOT EXISTS `kelp_steps`;
CREATE USER IF NOT EXISTS 'kelpconsolidate'@'localhost' IDENTIFIED BY 'kelpconsolidate';
CREATE USER IF NOT EXISTS 'kelpconsolidate'@'127.0.0.1' IDENTIFIED BY 'kelpconsolidate';
GRANT SELECT, DELETE ON `kelp`.* TO 'kelpconsolidate'@'localhost';
GRANT SELECT, DELETE ON `kelp`.* TO 'kelpconsolidate'@'127.0.0.1';
GRANT SELECT, INSERT, UPDATE, DELETE, CREATE ON `kelp_steps`.* TO 'kelpconsolidate'@'localhost';
GRANT SELECT, INSERT, UPDATE, DELETE, CREATE ON `kelp_steps`.* TO 'kelpconsolidate'@'127.0.0.1';
-- The web's plotter reads the steps (kelpplot -s, CGI parameter steps=1).
GRANT SELECT ON `kelp_steps`.* TO 'kelpweb'@'localhost';
GRANT SELECT ON `kelp_steps`.* TO 'kelpweb'@'127.0.0.1';
-- The plotter run from a shell with the default kelp.conf reads the steps too.
GRANT SELECT ON `kelp_steps`.* TO 'snmp'@'localhost';
GRANT SELECT ON `kelp_steps`.* TO 'snmp'@'127.0.0.1';
