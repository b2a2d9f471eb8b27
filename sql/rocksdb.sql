-- KELP: a data table kept by MariaDB's RocksDB engine, keyed by its rows, so
-- that a year of 5-minute rows of one id takes about a tenth of the plain
-- layout's space (bench/storage_bench.sh measures it). The poller's insert,
-- the plotter's and kelpconsolidate's queries are the same as for the plain
-- layout in sql/schema.sql: the same three visible columns in the same order.
-- sql/schema.sql has made `traffic` already, and this file leaves an existing
-- table alone (IF NOT EXISTS): on a fresh database drop the empty one first,
--   mariadb -u root -e 'DROP TABLE `kelp`.`traffic`'; mariadb -u root < sql/rocksdb.sql
-- or convert a table that holds rows, in place and in batches:
--   scripts/kelp-layout migrate TABLE rocksdb   (or rocksdb-monthly)
-- kelpdiscover creates its tables LIKE `traffic`: they take this layout too.
--
-- The server needs the engine (Debian: mariadb-plugin-rocksdb; it is loaded at
-- the server's start, by the package's rocksdb.cnf) and, for the space
-- measured, zstd for its column families, in the server's settings:
--   [mariadbd]
--   plugin-load-add = ha_rocksdb
--   rocksdb-default-cf-options = compression=kZSTD;bottommost_compression=kZSTD
--   rocksdb-flush-log-at-trx-commit = 2
-- Without the compression setting the engine's lighter default compression
-- keeps the rows in more space. The last line writes the engine's log at each
-- commit and syncs it once a second, as InnoDB does with
-- innodb_flush_log_at_trx_commit = 2 (its default, 1, syncs at every commit).

-- The rows are the primary key, stored once: (`id`, `dtime`, `counter`) is the
-- order of the plotter's and the consolidator's range reads. `seq` is an
-- invisible column (the poller's insert, which names no column, and SELECT *
-- do not see it) that the server fills with UUID_SHORT(), unique on this
-- server: two rows of the same id, second and counter are both kept, as in the
-- plain layout, where a primary key of the three columns would refuse the
-- second and with it the poller's whole batch.
--
-- Partitions by month work the same as in sql/partitioned.sql (add the
-- PARTITION BY clause of that file); retention then drops a month:
--   scripts/kelp-layout drop-months TABLE BEFORE
-- DELETE works too (kelpconsolidate -r), leaving tombstones that the engine's
-- compactions remove later.

CREATE TABLE IF NOT EXISTS `kelp`.`traffic` (
  `id` INT NOT NULL,
  `dtime` DATETIME NOT NULL,
  `counter` BIGINT UNSIGNED NOT NULL,
  `seq` BIGINT UNSIGNED INVISIBLE NOT NULL DEFAULT UUID_SHORT(),
  PRIMARY KEY (`id`, `dtime`, `counter`, `seq`)
) ENGINE=RocksDB;
