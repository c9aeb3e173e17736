-- Which file a run measured: the client's model_identity block, by its SHA-256. A model of
-- the user's choice (model 2) is boarded per digest, never with the catalogue's models.
ALTER TABLE report ADD COLUMN model_sha256 text;
ALTER TABLE report ADD COLUMN model_name text;
UPDATE report SET model_sha256 = payload->'model_identity'->>'sha256',
                  model_name = payload->'model_identity'->>'name'
 WHERE payload ? 'model_identity';
CREATE INDEX report_model_file ON report (model, model_sha256);
