#pragma once
// A connector service in front of the pool's that records the reads of one
// command, and their replay straight to the service: the benchmarks of the
// validation rules time a command beside the reads it makes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/automation/object.h"
#include "platform/automation/ref.h"

namespace quellon::bench {

// Passes every call to the service and keeps a copy of each read's arguments.
class Recorder final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Recorder>("Bench.ReadRecorder",
                                                              "{3E9A1C47-52B8-4D61-9F0E-7A2B3C4D5E6F}")
                                          .raw("GetRecordCols", 1, Method, &Recorder::GetRecordCols)
                                          .raw("GetRecordsetCols", 2, Method, &Recorder::GetRecordsetCols)
                                          .raw("PutRecordCols", 3, Method, &Recorder::PutRecordCols)
                                          .raw("PutDocument", 4, Method, &Recorder::PutDocument)
                                          .raw("DeleteRecordset", 5, Method, &Recorder::DeleteRecordset)
                                          .raw("GetTableInfo", 6, Method, &Recorder::GetTableInfo)
                                          .raw("GetCompanies", 7, Method, &Recorder::GetCompanies)
                                          .raw("FlushCache", 8, Method, &Recorder::FlushCache);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Variant GetRecordCols(Args a) { return pass("GetRecordCols", a); }
    Variant GetRecordsetCols(Args a) { return pass("GetRecordsetCols", a); }
    Variant PutRecordCols(Args a) { return pass("PutRecordCols", a); }
    Variant PutDocument(Args a) { return pass("PutDocument", a); }
    Variant DeleteRecordset(Args a) { return pass("DeleteRecordset", a); }
    Variant GetTableInfo(Args a) { return pass("GetTableInfo", a); }
    Variant GetCompanies(Args a) { return pass("GetCompanies", a); }
    Variant FlushCache(Args a) { return pass("FlushCache", a); }

    struct Call {
        std::string operation;
        std::vector<Variant> args;  // by-value copies; results and codes come back into fresh variables
    };
    Ref<Object> service;
    bool recording = false;
    std::vector<Call> calls;

private:
    Variant pass(const char* operation, Args args) {
        if (recording) {
            Call c{operation, {}};
            for (const Variant& a : args) c.args.push_back(a.isByRef() ? Variant() : a.deref());
            calls.push_back(std::move(c));
        }
        return service->invokeByName(operation, Method, args);
    }
};

// Sends every recorded read to the service again, into fresh out-parameters.
inline void replay(benchmark::State& state, Object& service, const std::vector<Recorder::Call>& reads) {
    for (const Recorder::Call& c : reads) {
        Variant result, ret;
        std::vector<Variant> a = c.args;
        // the out-parameters: the result before the keys, the code last
        const size_t resultAt = c.operation == "GetRecordCols" ? 4 : 3;
        a[resultAt] = Variant::byRef(result);
        a.back() = Variant::byRef(ret);
        service.invokeByName(c.operation, Method, a);
        benchmark::DoNotOptimize(result);
        if (ret.toI4() != 0) state.SkipWithError("a read failed");
    }
}

}  // namespace quellon::bench
