#include "app/views/calibration/sheet_texts.h"

#include <QString>
#include <QStringList>
#include <cstdio>

#include "core/system/localized_text.h"

namespace ondrel::SheetTexts {

std::string named(const AppModel& model, std::optional<int> slot) {
    if (!slot || *slot < 0 || *slot >= static_cast<int>(model.rows().size())) return isolated("");
    return isolated(model.rowName(*slot, false));
}

std::string stepIdentity(const CalibrationPhase& phase, CalibrationMethod method) {
    using Kind = CalibrationPhase::Kind;
    switch (phase.kind) {
        case Kind::choosing:
            return "choosing";
        case Kind::measuringReference:
            return std::string("reference-") + rawValue(method);
        case Kind::measuringOutput:
            return std::string("output-") + rawValue(method);
        case Kind::comparing:
            return "comparing";
        case Kind::done:
            return "done";
        case Kind::failed:
            return "failed";
    }
    return {};
}

std::string wholeNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

std::string header(const std::string& name) {
    return trFormat("How late is %@?", {name});
}

std::string measuredAgainst(const std::string& referenceName) {
    return trFormat("Measured against %@.", {referenceName});
}

std::string result(double ms, const std::string& referenceName) {
    return trFormat("%@ ms behind %@", {wholeNumber(ms), referenceName});
}

std::string resultExplanation(bool replacesManualDelay) {
    return replacesManualDelay
               ? tr("The other outputs will wait this long so everything lands together. It "
                    "becomes this output's delay, in place of the one set by ear.")
               : tr("The other outputs will wait this long so everything lands together. It "
                    "becomes this output's delay.");
}

std::string listening(const std::string& name) {
    return trFormat("Listening to %@…", {name});
}

std::string tappingRichText(const std::string& name) {
    // The translated sentence is split at its stars before the name goes in, so a name with
    // stars or tags of its own stays plain text.
    const QString sentence =
        QString::fromStdString(tr("Tap the button in time with the click coming from **%@**."));
    const QStringList runs = sentence.split(QStringLiteral("**"));
    QString html;
    for (int i = 0; i < runs.size(); ++i) {
        QString run = runs[i].toHtmlEscaped();
        run.replace(QStringLiteral("%@"), QString::fromStdString(name).toHtmlEscaped());
        html += i % 2 == 1 ? QStringLiteral("<b>") + run + QStringLiteral("</b>") : run;
    }
    return html.toStdString();
}

std::string tapCount(int taps) {
    return trFormat("%lld taps", {std::to_string(taps)});
}

std::optional<std::string> tapStatus(int taps, std::optional<double> spreadMs, bool* ragged) {
    if (ragged) *ragged = false;
    if (!spreadMs || taps < 4) return std::nullopt;
    if (*spreadMs <= 60) return tr("· steady");
    if (ragged) *ragged = true;
    return tr("· keep going, a bit ragged");
}

std::string round(int roundsDone) {
    return trFormat(
        "Play each one, then say which sounded tighter. Round %lld of %lld.",
        {std::to_string(roundsDone + 1), std::to_string(NarrowingSearch::maximumRounds)});
}

std::string candidateValue(double ms) {
    return wholeNumber(ms) + " ms";
}

}  // namespace ondrel::SheetTexts
