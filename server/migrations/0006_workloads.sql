-- The extended workloads' figures of a run (long documents, long answers, several answers
-- at once), checked and bounded as the report's other figures; NULL for a report without
-- them. They sit beside the score and never enter the board.
ALTER TABLE report ADD COLUMN workloads jsonb;
