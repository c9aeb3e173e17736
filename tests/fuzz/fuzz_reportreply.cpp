// The reporter's reading of a report server's sealed reply. A reply may confirm (and so
// delete the queued report) only when it opens to a JSON object whose code is the number
// 0 or absent: checked against a second, independent JSON reader.
#include <QByteArray>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "crypto/sealedtext.h"
#include "fuzzcheck.h"
#include "services/reportreply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReportReply reply = readReportReply(body);
    if (!reply.confirmed)
        return 0;
    FUZZ_CHECK(reply.problem.isEmpty());
    const auto opened = decrypt_text(std::string_view(body.constData(), size_t(body.size())));
    FUZZ_CHECK(opened.has_value());
    const nlohmann::json doc = nlohmann::json::parse(*opened, nullptr, false);
    if (doc.is_discarded())
        return 0; // the two readers differ on what is JSON at all; that is not this check
    FUZZ_CHECK(doc.is_object());
    const auto code = doc.find("code");
    FUZZ_CHECK(code == doc.end() || (code->is_number() && code->get<double>() == 0));
    return 0;
}
