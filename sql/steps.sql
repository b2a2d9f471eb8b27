-- KELP consolidated steps: the layout kelpconsolidate creates (CREATE TABLE IF
-- NOT EXISTS) in the steps database, `kelp_steps` for DB_Database kelp. Kept here
-- for reference and for loading by hand; kelpconsolidate needs none of it.
--
-- For every data table `T` of the data database, two step tables of this shape:
--   `T_hour`  steps of 3600 s   (`step` a multiple of 3600, Unix time, UTC)
--   `T_day`   steps of 86400 s  (UTC days)
-- One row per interface id and step that has raw rows:
--   nrows          the raw rows of the step
--   sum_counter    their `counter` values summed, exactly: the step's total
--   first_time, last_time   Unix time of the first and the last of them
--   rated          rows with a rate of their own: their time since the row
--                  before (also a row of the step before) is within
--                  [LowSkewSlop, HighSkewSlop] x Interval and not 0, the rules
--                  the plotter applies to raw rows
--   rated_counter, rated_seconds   those rows' counters and elapsed seconds
--                  summed; rated_counter / rated_seconds is the step's rate
--   rate_sum       their per-row rates (counter / elapsed) summed: with `rated`
--                  the mean of the per-row rates
--   rate_max       the largest per-row rate (0 when none)
--   rate_last      the rate of the step's newest row with one (NULL when none)
-- The two sums are DECIMAL(39,0): a step of 2^32 rows of 2^64-1 fits. Tables made
-- when they were BIGINT UNSIGNED are widened, as the administrator, with
--   ALTER TABLE `kelp_steps`.`traffic_hour` MODIFY `sum_counter` DECIMAL(39,0) NOT NULL,
--     MODIFY `rated_counter` DECIMAL(39,0) NOT NULL;
-- (and the same for `traffic_day`); until then kelpconsolidate writes no step whose
-- sum they cannot hold and says so.
-- Every figure merges: a day step is the merge of its hour steps (sums summed,
-- maximum of maxima, first of firsts, last of lasts).
CREATE DATABASE IF NOT EXISTS `kelp_steps`;

CREATE TABLE IF NOT EXISTS `kelp_steps`.`traffic_hour` (
  `id` INT NOT NULL,
  `step` BIGINT NOT NULL,
  `nrows` INT UNSIGNED NOT NULL,
  `sum_counter` DECIMAL(39,0) NOT NULL,
  `first_time` BIGINT NOT NULL,
  `last_time` BIGINT NOT NULL,
  `rated` INT UNSIGNED NOT NULL,
  `rated_counter` DECIMAL(39,0) NOT NULL,
  `rated_seconds` BIGINT UNSIGNED NOT NULL,
  `rate_sum` DOUBLE NOT NULL,
  `rate_max` DOUBLE NOT NULL,
  `rate_last` DOUBLE NULL,
  PRIMARY KEY (`id`, `step`)   -- the plotter's range read of one id, clustered
) ENGINE=InnoDB;
CREATE TABLE IF NOT EXISTS `kelp_steps`.`traffic_day` LIKE `kelp_steps`.`traffic_hour`;

-- What kelpconsolidate remembers per data table between runs: every step that
-- ends before `checked_until` was computed from the raw rows at least once
-- (each run re-checks the hours before it, -l), and raw rows before
-- `raw_removed_until` may have been removed by retention (-r).
CREATE TABLE IF NOT EXISTS `kelp_steps`.`consolidate_state` (
  `data_table` VARBINARY(64) NOT NULL PRIMARY KEY,
  `checked_until` BIGINT NOT NULL,
  `raw_removed_until` BIGINT NOT NULL DEFAULT 0
) ENGINE=InnoDB;
