/*
 * Turns a BenchSummary into a flat byte record and back. encode writes the plain fields, then the
 * device types and the device results, each behind a 32-bit count, and the best device type last.
 * decode reads in exactly that order through small helpers that check the stream after a read, and
 * its chain ends at the first helper that returns false. The record holds no field names or tags,
 * so a change of order or width on one side must be made on the other too, and records already
 * stored would no longer match.
 */
#include "services/benchsummaryrecord.h"

#include <QDataStream>
#include <QIODevice>
#include <cmath>

namespace {

// Writes the value half of one map entry; encode has written the key just before it. readDevice is
// its mirror and must name the same fields in the same order.
void writeDevice(QDataStream &out, const DeviceResult &r)
{
    out << qint32(r.model) << qint32(r.platform) << qint32(r.devicetype) << r.devicename;
    out << qint64(r.starttime) << qint64(r.endtime) << qint64(r.totalmem) << qint64(r.freemem);
    out << qint32(r.score) << qint32(r.speed) << r.accuracy;
    // These sums share one type, so a swapped pair would still decode without an error and only
    // show up as wrong figures. The list in readDevice has to follow this one name by name.
    for (int v : {r.sum_t_load_ms, r.sum_t_predict_ms, r.sum_t_total_ms, r.sum_n_tokens_prompt,
                  r.sum_n_tokens_instruct, r.sum_n_tokens_output, r.sum_n_tokens_total, r.sum_n_eval,
                  r.sum_t_eval_ms, r.sum_n_p_eval, r.sum_t_p_eval_ms, r.sum_n_sample, r.sum_t_sample_ms,
                  r.choice_sum_t_load_ms, r.choice_sum_t_total_ms, r.choice_sum_n_tokens_total})
        out << qint32(v);
    out << r.choice_raw_speed_score << r.overview_raw_speed_score << r.raw_speed_score << r.raw_load_score;
    out << r.started;
}

// A QDataStream keeps its first error until it is reset, so one check after a read also covers the
// reads before it.
bool ok(const QDataStream &in) { return in.status() == QDataStream::Ok; }

// Serves int and enum fields alike, as the counterpart of the qint32 casts on the writing side.
// The value goes through a local, so a failed read leaves the field as it was.
template <typename T>
bool readInt(QDataStream &in, T &field)
{
    qint32 v = 0;
    in >> v;
    if (!ok(in))
        return false;
    field = static_cast<T>(v);
    return true;
}

bool readInt64(QDataStream &in, qint64 &field)
{
    qint64 v = 0;
    in >> v;
    if (!ok(in))
        return false;
    field = v;
    return true;
}

// For types that QDataStream streams by itself, such as strings, doubles and bools. The type of
// the field decides how many bytes are taken, so it must be the type that was written.
template <typename T>
bool readValue(QDataStream &in, T &field)
{
    T v{};
    in >> v;
    if (!ok(in))
        return false;
    field = v;
    return true;
}

// A figure that is not finite was never written by encode: the record is damaged, and
// "nan" must not reach a page or a comparison.
bool readFigure(QDataStream &in, double &field)
{
    return readValue(in, field) && std::isfinite(field);
}

bool readDevice(QDataStream &in, DeviceResult &r)
{
    if (!readInt(in, r.model) || !readInt(in, r.platform) || !readInt(in, r.devicetype) ||
        !readValue(in, r.devicename) || !readInt64(in, r.starttime) || !readInt64(in, r.endtime) ||
        !readInt64(in, r.totalmem) || !readInt64(in, r.freemem) || !readInt(in, r.score) ||
        !readInt(in, r.speed) || !readFigure(in, r.accuracy))
        return false;
    // Pointers let the loop fill the members of r itself; a list of plain values would only fill
    // copies.
    for (int *v : {&r.sum_t_load_ms, &r.sum_t_predict_ms, &r.sum_t_total_ms, &r.sum_n_tokens_prompt,
                   &r.sum_n_tokens_instruct, &r.sum_n_tokens_output, &r.sum_n_tokens_total, &r.sum_n_eval,
                   &r.sum_t_eval_ms, &r.sum_n_p_eval, &r.sum_t_p_eval_ms, &r.sum_n_sample, &r.sum_t_sample_ms,
                   &r.choice_sum_t_load_ms, &r.choice_sum_t_total_ms, &r.choice_sum_n_tokens_total}) {
        if (!readInt(in, *v))
            return false;
    }
    return readFigure(in, r.choice_raw_speed_score) && readFigure(in, r.overview_raw_speed_score) &&
           readFigure(in, r.raw_speed_score) && readFigure(in, r.raw_load_score) && readValue(in, r.started);
}

// Elements are read one by one without reserving the stored count, so a damaged
// count cannot ask for gigabytes.
bool readTypes(QDataStream &in, QList<DeviceType> &types)
{
    quint32 count = 0;
    in >> count;
    QList<DeviceType> list;
    // The stream status ends the loop as well as the count: with a stored count of 5 and bytes for
    // two entries, the third read fails and the loop stops there.
    for (quint32 i = 0; ok(in) && i < count; ++i) {
        DeviceType t = DeviceType::CPU;
        if (readInt(in, t))
            list.append(t);
    }
    // A list cut short is dropped whole, so a caller does not take two of five device types for
    // the full set.
    types = ok(in) ? list : QList<DeviceType>();
    return ok(in);
}

bool readDevices(QDataStream &in, QMap<DeviceType, DeviceResult> &devices)
{
    quint32 count = 0;
    in >> count;
    QMap<DeviceType, DeviceResult> map;
    for (quint32 i = 0; ok(in) && i < count; ++i) {
        DeviceType key = DeviceType::CPU;
        // A new result for each entry, so that no figure of the previous device is carried over.
        // If a key comes twice, insert lets the later entry replace the earlier one.
        DeviceResult r;
        if (readInt(in, key) && readDevice(in, r))
            map.insert(key, r);
    }
    devices = ok(in) ? map : QMap<DeviceType, DeviceResult>();
    return ok(in);
}

}  // namespace

QByteArray BenchSummaryRecord::encode(const BenchSummary &s)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream format is pinned, because the default follows the Qt version the program runs
    // with and stored records must stay readable after an upgrade. decode sets the same value.
    out.setVersion(QDataStream::Qt_5_15);
    out << qint32(s.score) << qint32(s.model) << s.qver << qint64(s.starttime) << qint64(s.endtime);
    out << s.cpuName << s.gpuName << qint64(s.totalMemory) << qint64(s.gpuMemory);
    out << quint32(s.deviceTypes.size());
    for (DeviceType t : s.deviceTypes)
        out << qint32(t);
    out << quint32(s.deviceResults.size());
    // QMap iterates in ascending key order, so equal maps give equal bytes whatever order the
    // devices were added in.
    for (auto it = s.deviceResults.cbegin(); it != s.deviceResults.cend(); ++it) {
        out << qint32(it.key());
        writeDevice(out, it.value());
    }
    out << qint32(s.bestDeviceType);
    return bytes;
}

bool BenchSummaryRecord::decode(const QByteArray &bytes, BenchSummary &s)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    // && runs from left to right, which makes the order of this expression the order of the reads.
    // Fields read before a failure keep their new values even though the result is false.
    return readInt(in, s.score) && readInt(in, s.model) && readValue(in, s.qver) && readInt64(in, s.starttime) &&
           readInt64(in, s.endtime) && readValue(in, s.cpuName) && readValue(in, s.gpuName) &&
           readInt64(in, s.totalMemory) && readInt64(in, s.gpuMemory) && readTypes(in, s.deviceTypes) &&
           readDevices(in, s.deviceResults) && readInt(in, s.bestDeviceType);
}
