// One question of the set together with its result on one device.
#pragma once

#include <QString>
#include <optional>

#include "orchestration/catalogtypes.h"
#include "record/deviceattribution.h"

struct QuestionResult {
    int index = 0;
    QString qver;
    int qtype = 0; // 0 choice, 1 overview
    ComputePlat plat = ComputePlat::CUDA12_2;
    DeviceType type = DeviceType::CPU;
    QString prompt;
    QString question;
    QString answer;
    QString bot_answer;
    bool correct = false;
    double t_load_ms = 0;
    double t_predict_ms = 0;
    int t_total_ms = 0;
    int n_tokens_prompt = 0;
    int n_tokens_instruct = 0;
    int n_tokens_output = 0;
    int n_tokens_total = 0;
    int n_eval = 0;
    double t_eval_ms = 0;
    int n_p_eval = 0;
    double t_p_eval_ms = 0;
    int n_sample = 0;
    double t_sample_ms = 0;
    int n_words_output = 0;
    double overview_cosine_similarity = 0;
    double overview_deviation = 0;
    double overview_raw_score = 0;
    bool received = false;
    // Where the runner's layers went, from the message that precedes its record.
    std::optional<DeviceAttribution> attribution;
};
