#include "support/view_bench.h"

#include <QApplication>
#include <cstdio>

#include "stagekit/face.h"
#include "support/aims.h"

namespace ondrel::bench {

namespace {

class BudgetReporter : public benchmark::ConsoleReporter {
  public:
    explicit BudgetReporter(Verdict verdict) : verdict_(std::move(verdict)) {}
    bool failed = false;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) failed = true;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            const std::string why = verdict_(run);
            if (!why.empty()) {
                failed = true;
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), why.c_str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    Verdict verdict_;
};

}  // namespace

double cpuMs(const Run& run) {
    return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
}

Verdict cpuBudget(double budgetMs) {
    return [budgetMs](const Run& run) -> std::string {
        const double ms = cpuMs(run);
        if (sayAim(run.benchmark_name(), "CPU time", ms, budgetMs, "ms")) return {};
        char text[96];
        std::snprintf(text, sizeof text, "took %.2f ms of CPU, over the %.1f ms budget", ms,
                      budgetMs);
        return text;
    };
}

int runViewBenchmarks(int argc, char** argv, const Verdict& verdict, bool animationsOff) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (animationsOff) qputenv("ONDREL_ANIMATIONS", "off");
    QApplication app(argc, argv);
    const QString fonts = QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts");
    Face::registerFaces(fonts);
    Face::registerHebrew(fonts);
    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter(verdict);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

}  // namespace ondrel::bench
