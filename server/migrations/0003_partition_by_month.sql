-- report partitioned by month of received_at: recent months stay small and hot, and old
-- months leave by dropping a partition (retention_months). A unique key on a partitioned
-- table must hold the partition key, so the report key that makes a resend a repeat moves
-- into a table of its own, written in the same statement as the report.
CREATE TABLE report_key (
    report_key  text PRIMARY KEY,
    received_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO report_key (report_key, received_at) SELECT report_key, received_at FROM report;

ALTER SEQUENCE report_id_seq OWNED BY NONE;
CREATE TABLE report_partitioned (LIKE report INCLUDING DEFAULTS INCLUDING CONSTRAINTS)
    PARTITION BY RANGE (received_at);
ALTER TABLE report_partitioned ADD PRIMARY KEY (id, received_at);

-- A partition for each month that holds reports, this month and the next; the service adds
-- the months ahead as time goes on. The default partition takes anything else, so that an
-- insert never fails for want of a month.
DO $$
DECLARE
    first date := date_trunc('month', LEAST(COALESCE((SELECT min(received_at) FROM report), now()), now()));
    last  date := date_trunc('month', now()) + interval '1 month';
    m     date;
BEGIN
    m := first;
    WHILE m <= last LOOP
        EXECUTE format('CREATE TABLE %I PARTITION OF report_partitioned FOR VALUES FROM (%L) TO (%L)',
                       'report_' || to_char(m, 'YYYY_MM'), m, m + interval '1 month');
        m := m + interval '1 month';
    END LOOP;
END $$;
CREATE TABLE report_default PARTITION OF report_partitioned DEFAULT;

INSERT INTO report_partitioned SELECT * FROM report;
DROP TABLE report;
ALTER TABLE report_partitioned RENAME TO report;
ALTER INDEX report_partitioned_pkey RENAME TO report_pkey;
ALTER SEQUENCE report_id_seq OWNED BY report.id;

-- The indexes the service uses, on every partition.
CREATE INDEX report_machine ON report (installation_hash, started_at);
CREATE INDEX report_received ON report (model, received_at DESC);
CREATE INDEX report_held ON report (received_at DESC) WHERE held;
CREATE INDEX report_by_id ON report (id);

-- The months ahead exist before their first report; months older than the retention (0:
-- keep all) are dropped whole. Returns how many months were dropped.
CREATE FUNCTION report_keep_months(ahead integer, retention integer) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
    this_month date := date_trunc('month', now());
    m          date;
    dropped    integer := 0;
    part       record;
BEGIN
    FOR i IN 0..ahead LOOP
        m := this_month + make_interval(months => i);
        IF to_regclass('report_' || to_char(m, 'YYYY_MM')) IS NULL THEN
            EXECUTE format('CREATE TABLE %I PARTITION OF report FOR VALUES FROM (%L) TO (%L)',
                           'report_' || to_char(m, 'YYYY_MM'), m, m + interval '1 month');
        END IF;
    END LOOP;
    IF retention > 0 THEN
        FOR part IN SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
                    WHERE i.inhparent = 'report'::regclass AND c.relname ~ '^report_[0-9]{4}_[0-9]{2}$' LOOP
            m := to_date(substr(part.relname, 8), 'YYYY_MM');
            IF m + interval '1 month' <= this_month - make_interval(months => retention - 1) THEN
                EXECUTE format('DROP TABLE %I', part.relname);
                dropped := dropped + 1;
            END IF;
        END LOOP;
    END IF;
    RETURN dropped;
END $$;

-- The summaries rebuilt whole from the runs kept: after months were dropped, or to fill a
-- database loaded in bulk. The upkeep keeps them current between rebuilds.
CREATE FUNCTION summaries_rebuild() RETURNS void
LANGUAGE sql AS $$
    DELETE FROM machine_device;
    INSERT INTO machine_device (model, device_class, device_name, installation_hash, runs, median_score,
                                median_generation, median_prompt, platform, hidden)
    SELECT model, 0, cpu_device_name, installation_hash, count(*),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY cpu_score),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY cpu_generation_rate),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY cpu_prompt_rate), max(cpu_platform),
           installation_hash IN (SELECT installation_hash FROM hidden_machine)
    FROM report WHERE cpu_score > 0 AND NOT held GROUP BY model, cpu_device_name, installation_hash;
    INSERT INTO machine_device (model, device_class, device_name, installation_hash, runs, median_score,
                                median_generation, median_prompt, platform, hidden)
    SELECT model, 1, gpu_device_name, installation_hash, count(*),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY gpu_score),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY gpu_generation_rate),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY gpu_prompt_rate), max(gpu_platform),
           installation_hash IN (SELECT installation_hash FROM hidden_machine)
    FROM report WHERE gpu_score > 0 AND NOT held GROUP BY model, gpu_device_name, installation_hash;
    DELETE FROM device_summary;
    INSERT INTO device_summary (model, device_class, device_name, machines, runs, median_score, best_score,
                                median_generation, median_prompt, platform)
    SELECT model, device_class, device_name, count(*), sum(runs),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY median_score),
           max(median_score) FILTER (WHERE runs >= 3),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY median_generation),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY median_prompt), max(platform)
    FROM machine_device WHERE NOT hidden GROUP BY model, device_class, device_name;
$$;
