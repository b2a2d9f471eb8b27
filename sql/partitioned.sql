-- KELP: a data table partitioned by time, so that retention can drop a whole
-- month of raw rows at once instead of deleting it id by id. The poller's
-- insert and the plotter's queries are the same as for the plain layout in
-- sql/schema.sql (same three columns in the same order, same index); only the
-- storage differs. Load it instead of creating `traffic` by hand:
--   mariadb -u root < sql/partitioned.sql      (after sql/schema.sql)
-- A table made this way can also take the place of an existing one:
--   CREATE TABLE `kelp`.`traffic_p` ... (as below); INSERT INTO `traffic_p`
--   SELECT * FROM `traffic`; RENAME TABLE `traffic` TO `traffic_old`,
--   `traffic_p` TO `traffic`;
--
-- Partitions are by month of `dtime` (RANGE COLUMNS, one partition per month,
-- a catch-all `pmax` at the end). Add the next months ahead of time, before rows
-- reach `pmax` (splitting a `pmax` that holds rows copies them):
--   ALTER TABLE `kelp`.`traffic` REORGANIZE PARTITION `pmax` INTO (
--     PARTITION `p202701` VALUES LESS THAN ('2027-02-01'),
--     PARTITION `pmax` VALUES LESS THAN (MAXVALUE));
--
-- Retention by partition: once kelpconsolidate has consolidated a month (its
-- days are older than the -l hours it re-checks), check that the month's raw
-- rows are all in the hour steps, then drop the partition. The check (a plain
-- read, no lock) must return no row:
--   SELECT r.`id`, r.`h` FROM (SELECT `id`, FLOOR(UNIX_TIMESTAMP(`dtime`)/3600)*3600 AS `h`,
--       COUNT(*) AS `n`, SUM(`counter`) AS `s`
--       FROM `kelp`.`traffic` PARTITION (`p202601`) GROUP BY `id`, `h`) r
--     LEFT JOIN `kelp_steps`.`traffic_hour` st ON st.`id` = r.`id` AND st.`step` = r.`h`
--     WHERE st.`id` IS NULL OR st.`nrows` <> r.`n` OR st.`sum_counter` <> r.`s`;
--   ALTER TABLE `kelp`.`traffic` DROP PARTITION `p202601`;
-- That read groups every row of the month (about 30,000 rows/s): scripts/kelp-layout
-- drop-months first compares the month's totals with its steps' and reads it
-- so only when they differ (see the script's header for why equal totals do).
-- The DROP takes the table's metadata lock for a moment (the poller's insert
-- waits for it, milliseconds); it needs the DROP right, which no KELP account
-- has: run it as the administrator. bench/consolidate_bench.sh measures both
-- ways of retention on the same rows.
-- Then record in kelpconsolidate's state that raw rows before the month's end
-- may be gone, so that a later re-check (-l) rewrites those steps only where
-- rows changed:
--   UPDATE `kelp_steps`.`consolidate_state` SET `raw_removed_until` =
--     GREATEST(`raw_removed_until`, UNIX_TIMESTAMP('2026-02-01'))
--     WHERE `data_table` = 'traffic';

CREATE TABLE IF NOT EXISTS `kelp`.`traffic` (
  `id` INT NOT NULL,
  `dtime` DATETIME NOT NULL,
  `counter` BIGINT UNSIGNED NOT NULL,
  KEY `id_dtime_counter` (`id`, `dtime`, `counter`)
) ENGINE=InnoDB
PARTITION BY RANGE COLUMNS (`dtime`) (
  PARTITION `p202601` VALUES LESS THAN ('2026-02-01'),
  PARTITION `p202602` VALUES LESS THAN ('2026-03-01'),
  PARTITION `p202603` VALUES LESS THAN ('2026-04-01'),
  PARTITION `p202604` VALUES LESS THAN ('2026-05-01'),
  PARTITION `p202605` VALUES LESS THAN ('2026-06-01'),
  PARTITION `p202606` VALUES LESS THAN ('2026-07-01'),
  PARTITION `p202607` VALUES LESS THAN ('2026-08-01'),
  PARTITION `p202608` VALUES LESS THAN ('2026-09-01'),
  PARTITION `p202609` VALUES LESS THAN ('2026-10-01'),
  PARTITION `p202610` VALUES LESS THAN ('2026-11-01'),
  PARTITION `p202611` VALUES LESS THAN ('2026-12-01'),
  PARTITION `p202612` VALUES LESS THAN ('2027-01-01'),
  PARTITION `pmax` VALUES LESS THAN (MAXVALUE)
);
