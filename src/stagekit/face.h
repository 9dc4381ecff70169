#pragma once
// Face: the one place every view takes its text fonts from. Each font cascades to Noto Sans
// Hebrew of the matching weight after its primary family, so Hebrew text is always drawn in
// one Hebrew family whatever the primary face. Sizes are pixels (fractional ones too). Fonts
// are built once per (face, size, weight) and kept for the life of the process; any thread may
// ask for one.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ondrel {

namespace Face {

// The named weights views ask for.
enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// The weight value of a named weight (−0.8 ultra light … 0.62 black; regular 0).
double trait(Weight weight);
// The Hebrew style a weight value cascades to: "Regular", "Medium", "SemiBold" or "Bold".
QString hebrewStyle(double weightValue);
// The Qt weight a Hebrew style is registered with (400, 500, 600, 700).
QFont::Weight hebrewWeight(const QString& style);

// The text face (Inter) and the monospaced face (DejaVu Sans Mono), each cascading to Hebrew.
QFont system(double px, Weight weight = Weight::regular);
QFont systemMono(double px, Weight weight = Weight::regular);
// Faces this application does not ship: they resolve only where the user has them installed,
// else Qt substitutes. Plex Mono has two cuts: regular for the regular weight, medium for any
// other (the weight still keys the font and picks its Hebrew cascade).
QFont bricolage(double px, Weight weight = Weight::regular);
QFont plexMono(double px, Weight weight = Weight::regular);

// Registers, for this process, every file of `folder` whose name begins "NotoSansHebrew-" and
// ends ".ttf" (both exact, case-sensitive). Never fails: an unreadable or missing folder
// registers nothing. Answers the file names registered.
QStringList registerHebrew(const QString& folder);
// Registers the primary faces of `folder` (Inter and DejaVu Sans Mono files) the same way.
QStringList registerFaces(const QString& folder);

// The families a font of this face names, in cascade order (for tests and painters).
inline const char* const systemFamily = "Inter";
inline const char* const monoFamily = "DejaVu Sans Mono";
inline const char* const bricolageFamily = "Bricolage Grotesque";
inline const char* const plexMonoFamily = "IBM Plex Mono";
inline const char* const hebrewFamily = "Noto Sans Hebrew";
inline const char* const hebrewFilePrefix = "NotoSansHebrew-";

}  // namespace Face

}  // namespace ondrel
