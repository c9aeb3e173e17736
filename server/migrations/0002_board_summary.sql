-- The board, its histogram, the model list and the percentiles read these summaries, kept
-- current in the background, never the report table per view.

-- A run held back from the board and the percentiles until a moderator releases it.
ALTER TABLE report ADD COLUMN held boolean NOT NULL DEFAULT false;
ALTER TABLE report ADD COLUMN held_z double precision;
CREATE INDEX report_held ON report (received_at DESC) WHERE held;
-- Recent runs by the service's own receive time.
CREATE INDEX report_received ON report (model, received_at DESC);

-- Reports not yet summarised: written in the same statement as the report, taken by the
-- upkeep in its own transaction, so a crash between the two loses nothing.
CREATE TABLE summary_pending (
    report_id bigint PRIMARY KEY
);

-- One row per model, device class (0 CPU, 1 GPU), device name and machine: the medians of
-- that machine's runs that are not held.
CREATE TABLE machine_device (
    model             integer NOT NULL,
    device_class      smallint NOT NULL,
    device_name       text NOT NULL,
    installation_hash text NOT NULL,
    runs              integer NOT NULL,
    median_score      double precision NOT NULL,
    median_generation double precision,
    median_prompt     double precision,
    platform          text,
    hidden            boolean NOT NULL DEFAULT false,
    PRIMARY KEY (model, device_class, device_name, installation_hash)
);
CREATE INDEX machine_device_rank ON machine_device (model, device_class, median_score) WHERE NOT hidden;
CREATE INDEX machine_device_machine ON machine_device (installation_hash);

-- One row per model, device class and device name: the median over its machines of each
-- machine's median, the best machine median (machines with three runs or more), counts.
CREATE TABLE device_summary (
    model             integer NOT NULL,
    device_class      smallint NOT NULL,
    device_name       text NOT NULL,
    machines          integer NOT NULL,
    runs              bigint NOT NULL,
    median_score      double precision NOT NULL,
    best_score        double precision,
    median_generation double precision,
    median_prompt     double precision,
    platform          text,
    PRIMARY KEY (model, device_class, device_name)
);
CREATE INDEX device_summary_rank ON device_summary (model, device_class, median_score DESC);

-- Machines a moderator took off the board.
CREATE TABLE hidden_machine (
    installation_hash text PRIMARY KEY,
    hidden_at         timestamptz NOT NULL DEFAULT now()
);

-- Every moderation action.
CREATE TABLE moderation_audit (
    id     bigserial PRIMARY KEY,
    at     timestamptz NOT NULL DEFAULT now(),
    action text NOT NULL,
    target text NOT NULL,
    peer   text,
    detail jsonb
);

-- The reports already stored are summarised once by the upkeep.
INSERT INTO summary_pending SELECT id FROM report;
