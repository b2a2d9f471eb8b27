-- KELP database: the account both programs use, one example data table that the
-- poller fills and the plotter reads, and the `interface` table the plotter reads.
-- Safe to load more than once.
--   mariadb -u root < sql/schema.sql
--
-- CHANGE THE PASSWORD: 'snmp' is only the build default (KELP_DEFAULT_DB_PASS)
-- written into a fresh kelp.conf. Pick your own here and as DB_Pass in kelp.conf,
-- or afterwards: ALTER USER 'snmp'@'localhost' IDENTIFIED BY '...';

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

-- Interface speeds in bits per second, keyed by the interface id of the targets.
CREATE TABLE IF NOT EXISTS `kelp`.`interface` (
  `id` INT NOT NULL PRIMARY KEY,
  `speed` BIGINT NOT NULL DEFAULT 0,
  `description` VARCHAR(255) NOT NULL DEFAULT ''
) ENGINE=InnoDB;
