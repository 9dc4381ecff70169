#include "app/views/settings/phone_dates.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "core/system/localized_text.h"

namespace ondrel::PhoneDates {

namespace {

QString fromICU(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QString& locale) {
    return icu::Locale(locale.toStdString().c_str());
}

}  // namespace

QString mediumDate(double calendarSec, const QString& locale) {
    if (!std::isfinite(calendarSec)) return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
    if (!format) return {};
    icu::UnicodeString out;
    format->format(calendarSec * 1000.0, out);
    return fromICU(out);
}

QString relative(double thenSec, double nowSec, const QString& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter format(icuLocale(locale), nullptr, UDAT_STYLE_LONG,
                                          UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
    if (U_FAILURE(status)) return {};
    const double ago = std::isfinite(thenSec) && std::isfinite(nowSec) ? nowSec - thenSec : 0;
    const double seconds = std::fabs(ago);
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    // The largest unit of which at least one whole one has passed.
    const Step steps[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
        {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::floor(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (seconds >= step.size) {
            amount = std::floor(seconds / step.size);
            unit = step.unit;
            break;
        }
    }
    icu::UnicodeString out;
    format.format(ago >= 0 ? -amount : amount, unit, out, status);
    return U_FAILURE(status) ? QString() : fromICU(out);
}

QString detail(double pairedSec, double seenSec, bool connected, double nowSec,
               const QString& locale) {
    const std::string paired = mediumDate(pairedSec, locale).toStdString();
    if (connected) return QString::fromStdString(trFormat("Connected now, paired %@", {paired}));
    const std::string seen = relative(seenSec, nowSec, locale).toStdString();
    return QString::fromStdString(trFormat("Last connected %@, paired %@", {seen, paired}));
}

}  // namespace ondrel::PhoneDates
