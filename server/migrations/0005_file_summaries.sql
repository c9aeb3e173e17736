-- A machine's medians are recomputed from its runs of one model and device after each
-- batch. These indexes hold every column that recompute reads, so it reads a few index
-- pages of that machine instead of one heap page per run scattered over all months.
CREATE INDEX report_machine_cpu ON report (installation_hash, model, cpu_device_name, model_sha256)
    INCLUDE (cpu_score, cpu_generation_rate, cpu_prompt_rate, cpu_platform) WHERE cpu_score > 0 AND NOT held;
CREATE INDEX report_machine_gpu ON report (installation_hash, model, gpu_device_name, model_sha256)
    INCLUDE (gpu_score, gpu_generation_rate, gpu_prompt_rate, gpu_platform) WHERE gpu_score > 0 AND NOT held;

-- The summaries are kept per model file as well: '' for a catalogue model, the file's
-- SHA-256 for a model of a user's choice (model 2), so that those boards follow the same
-- rule (a machine counts once, by its median) and never read the report table per view.
ALTER TABLE machine_device ADD COLUMN model_sha256 text NOT NULL DEFAULT '';
ALTER TABLE machine_device DROP CONSTRAINT machine_device_pkey;
ALTER TABLE machine_device ADD PRIMARY KEY (model, model_sha256, device_class, device_name, installation_hash);
DROP INDEX machine_device_rank;
CREATE INDEX machine_device_rank ON machine_device (model, model_sha256, device_class, median_score) WHERE NOT hidden;

ALTER TABLE device_summary ADD COLUMN model_sha256 text NOT NULL DEFAULT '';
ALTER TABLE device_summary ADD COLUMN model_name text;
ALTER TABLE device_summary DROP CONSTRAINT device_summary_pkey;
ALTER TABLE device_summary ADD PRIMARY KEY (model, model_sha256, device_class, device_name);
DROP INDEX device_summary_rank;
CREATE INDEX device_summary_rank ON device_summary (model, model_sha256, device_class, median_score DESC);

-- Model 2 was summarised with all its files together: those rows go, and its runs are
-- summarised again per file by the upkeep.
DELETE FROM machine_device WHERE model = 2;
DELETE FROM device_summary WHERE model = 2;
INSERT INTO summary_pending (report_id)
    SELECT id FROM report WHERE model = 2 AND model_sha256 IS NOT NULL AND NOT held ON CONFLICT DO NOTHING;

-- The file key of a run: its digest for model 2 only; a catalogue model's digest names
-- the file it ran but does not split its board.
CREATE FUNCTION report_file_key(model integer, model_sha256 text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN model = 2 THEN COALESCE(model_sha256, '') ELSE '' END $$;

CREATE OR REPLACE FUNCTION summaries_rebuild() RETURNS void
LANGUAGE sql AS $$
    DELETE FROM machine_device;
    INSERT INTO machine_device (model, model_sha256, device_class, device_name, installation_hash, runs, median_score,
                                median_generation, median_prompt, platform, hidden)
    SELECT model, report_file_key(model, model_sha256), 0, cpu_device_name, installation_hash, count(*),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY cpu_score),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY cpu_generation_rate),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY cpu_prompt_rate), max(cpu_platform),
           installation_hash IN (SELECT installation_hash FROM hidden_machine)
    FROM report WHERE cpu_score > 0 AND NOT held AND (model <> 2 OR model_sha256 IS NOT NULL)
    GROUP BY 1, 2, cpu_device_name, installation_hash;
    INSERT INTO machine_device (model, model_sha256, device_class, device_name, installation_hash, runs, median_score,
                                median_generation, median_prompt, platform, hidden)
    SELECT model, report_file_key(model, model_sha256), 1, gpu_device_name, installation_hash, count(*),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY gpu_score),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY gpu_generation_rate),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY gpu_prompt_rate), max(gpu_platform),
           installation_hash IN (SELECT installation_hash FROM hidden_machine)
    FROM report WHERE gpu_score > 0 AND NOT held AND (model <> 2 OR model_sha256 IS NOT NULL)
    GROUP BY 1, 2, gpu_device_name, installation_hash;
    DELETE FROM device_summary;
    INSERT INTO device_summary (model, model_sha256, device_class, device_name, machines, runs, median_score,
                                best_score, median_generation, median_prompt, platform, model_name)
    SELECT d.model, d.model_sha256, d.device_class, d.device_name, count(*), sum(d.runs),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY d.median_score),
           max(d.median_score) FILTER (WHERE d.runs >= 3),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY d.median_generation),
           percentile_cont(0.5) WITHIN GROUP (ORDER BY d.median_prompt), max(d.platform),
           (SELECT max(r.model_name) FROM report r WHERE d.model = 2 AND r.model = 2 AND r.model_sha256 = d.model_sha256)
    FROM machine_device d WHERE NOT d.hidden GROUP BY d.model, d.model_sha256, d.device_class, d.device_name;
$$;
