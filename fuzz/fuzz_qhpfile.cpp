// Plan files (.qhp) from USB sticks and other bell PCs: a file is read whole or refused, what
// is read writes out and reads back as the same plan, and the import adds exactly those points.
#include "fuzzsupport.h"

#include "core/store.h"
#include "editor/qhpfile.h"

#include <memory>

using namespace vododa;

namespace {

bool samePoint(const BellRow &a, const BellRow &b)
{
    return a.playtime == b.playtime && a.playname == b.playname && a.endtime == b.endtime &&
        a.volu == b.volu && a.xq == b.xq;
}

Store &store()
{
    static std::unique_ptr<Store> s;
    if (!s) {
        s = std::make_unique<Store>(fuzzsupport::scratch() + QStringLiteral("/data.dat"));
        if (!s->prepare())
            fuzzsupport::broken("a new store cannot be prepared");
    }
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    const QhpRead r = QhpFile::read(bytes);
    if (r.ok()) {
        FUZZ_CHECK(!r.plan.name.isEmpty(), QString());
        const QhpRead back = QhpFile::read(QhpFile::write(r.plan.name, r.plan.points));
        FUZZ_CHECK(back.ok(), back.error);
        FUZZ_CHECK(back.plan.name == r.plan.name, r.plan.name);
        FUZZ_CHECK(back.plan.points.size() == r.plan.points.size(), r.plan.name);
        for (qsizetype i = 0; i < r.plan.points.size(); ++i)
            FUZZ_CHECK(samePoint(back.plan.points[i], r.plan.points[i]), r.plan.points[i].playtime);
    } else {
        FUZZ_CHECK(!r.error.isEmpty(), QString());
    }

    // The same bytes through the import from a file.
    const QString path = fuzzsupport::put(QStringLiteral("plan.qhp"), bytes);
    const QhpFile::Imported imported = QhpFile::importPlan(store(), path);
    if (imported.ok()) {
        FUZZ_CHECK(r.ok(), imported.name);
        FUZZ_CHECK(imported.points == r.plan.points.size(), imported.name);
        FUZZ_CHECK(store().planPoints(imported.name).size() == r.plan.points.size(), imported.name);
        FUZZ_CHECK(store().deletePlan(imported.name), imported.name);
    }
    FUZZ_CHECK(store().plans().isEmpty(), QString());
    return 0;
}
