-- One row per accepted report: the figures the pages query as columns, the whole
-- opened payload as jsonb. report_key makes a repeated post of the same run a no-op.
CREATE TABLE report (
    id                  bigserial PRIMARY KEY,
    report_key          text NOT NULL UNIQUE,
    report_id           text,
    tid                 text NOT NULL,
    installation_id     text NOT NULL,
    installation_hash   text NOT NULL,
    reported_at         timestamptz NOT NULL,
    received_at         timestamptz NOT NULL DEFAULT now(),
    started_at          timestamptz NOT NULL,
    ended_at            timestamptz NOT NULL,
    model               integer NOT NULL,
    qver                text NOT NULL,
    score               integer NOT NULL,
    softver             text NOT NULL,
    llama_version       text,
    cpu_platform        text,
    cpu_device_name     text,
    cpu_score           integer,
    cpu_speed           integer,
    cpu_accuracy        double precision,
    cpu_generation_rate double precision,
    cpu_prompt_rate     double precision,
    gpu_platform        text,
    gpu_device_name     text,
    gpu_score           integer,
    gpu_speed           integer,
    gpu_accuracy        double precision,
    gpu_generation_rate double precision,
    gpu_prompt_rate     double precision,
    payload             jsonb NOT NULL
);

-- The leaderboard groups one model's scoring runs by device name.
CREATE INDEX report_cpu_board ON report (model, cpu_device_name, cpu_score) WHERE cpu_score > 0;
CREATE INDEX report_gpu_board ON report (model, gpu_device_name, gpu_score) WHERE gpu_score > 0;
CREATE INDEX report_recent ON report (model, reported_at DESC);
CREATE INDEX report_machine ON report (installation_hash, started_at);
