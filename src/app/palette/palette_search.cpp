#include "app/palette/palette_search.h"

#include <QChar>
#include <algorithm>
#include <optional>

namespace ondrel::PaletteSearch {

namespace {

bool isMark(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
    }
}

bool isWordLetter(const QString& text, qsizetype at) {
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        const char32_t code = QChar::surrogateToUcs4(c, text.at(at + 1));
        return QChar::isLetter(code) || QChar::isNumber(code);
    }
    if (c.isLowSurrogate() && at > 0 && text.at(at - 1).isHighSurrogate()) {
        const char32_t code = QChar::surrogateToUcs4(text.at(at - 1), c);
        return QChar::isLetter(code) || QChar::isNumber(code);
    }
    return c.isLetterOrNumber();
}

// Whether `word` begins one of the words of `text` (maximal runs of letters and numbers;
// everything else separates). Looked up in place: this runs for every entry on every key.
bool beginsAWord(const QString& text, const QString& word) {
    if (word.isEmpty()) return true;
    // A typed word with a separator in it never begins a run of letters.
    for (qsizetype i = 0; i < word.size(); ++i)
        if (!isWordLetter(word, i)) return false;
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        if (!isWordLetter(text, at)) continue;  // the word itself starts inside a separator
        if (at == 0 || !isWordLetter(text, at - 1)) return true;
    }
    return false;
}

bool eachBeginsAWord(const QStringList& words, const QString& text) {
    return std::all_of(words.begin(), words.end(),
                       [&](const QString& w) { return beginsAWord(text, w); });
}

}  // namespace

QString folded(const QString& text) {
    // Plain ASCII has no accents and folds by lower-casing: the common case, kept cheap since
    // every keystroke folds every entry.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLower();
    // Decomposed, so accents stand apart from their letters and can be dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4())
        if (!isMark(c)) out.append(QString::fromUcs4(&c, 1));
    return out.toCaseFolded().normalized(QString::NormalizationForm_C);
}

QStringList tokens(const QString& text) {
    QStringList words;
    QString current;
    for (char32_t c : folded(text).toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!current.isEmpty()) words.append(current);
            current.clear();
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty()) words.append(current);
    return words;
}

namespace {

// The score of `item` as if its parent's folded title were `parent` (the search flattens
// children without copying them, and folds each parent once).
std::optional<int> scoreUnder(const PaletteItem& item, const QString* parent,
                              const QStringList& words) {
    const QString t = folded(item.title);
    const QString p = parent ? *parent : QString();
    const QString f = p.isEmpty() ? t : p + u' ' + t;
    // The subtitle and keywords are folded only when the title and parent miss a word.
    std::optional<QString> x;
    auto extra = [&]() -> const QString& {
        if (!x) {
            QStringList all{item.subtitle};
            all.append(item.keywords);
            x = folded(all.join(u' '));
        }
        return *x;
    };

    for (const QString& w : words)
        if (!f.contains(w) && !extra().contains(w)) return std::nullopt;

    const QString q = words.join(u' ');
    int base;
    if (t == q) {
        base = 1000;
    } else if (t.startsWith(q)) {
        base = 800;
    } else if (eachBeginsAWord(words, t)) {
        base = 600;
    } else if (eachBeginsAWord(words, f)) {
        base = 500;
    } else if (std::all_of(words.begin(), words.end(),
                           [&](const QString& w) { return f.contains(w); })) {
        base = 400;
    } else {
        base = 100;
    }
    return parent ? base - 50 : base;
}

}  // namespace

std::optional<int> score(const PaletteItem& item, const QStringList& words) {
    if (!item.parent) return scoreUnder(item, nullptr, words);
    const QString parent = folded(*item.parent);
    return scoreUnder(item, &parent, words);
}

std::vector<PaletteItem> results(const std::vector<PaletteItem>& items, const QString& query) {
    const QStringList words = tokens(query);
    if (words.isEmpty()) return {};

    // Every entry and direct child, in catalogue order (a parent before its children); only the
    // matches are copied out.
    struct Candidate {
        const PaletteItem* item;
        const PaletteItem* parent;  // none for a top-level entry
        const QString* foldedParent;
    };
    std::vector<QString> foldedTitles;
    foldedTitles.reserve(items.size());
    std::vector<Candidate> flat;
    for (const PaletteItem& item : items) {
        flat.push_back({&item, nullptr, nullptr});
        if (item.children.empty()) continue;
        foldedTitles.push_back(folded(item.title));
        for (const PaletteItem& child : item.children)
            flat.push_back({&child, &item, &foldedTitles.back()});
    }

    struct Scored {
        int score;
        std::size_t position;
    };
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const Candidate& c = flat[i];
        if (auto s = scoreUnder(*c.item, c.foldedParent, words)) kept.push_back({*s, i});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    std::vector<PaletteItem> out;
    out.reserve(kept.size());
    for (const Scored& k : kept) {
        const Candidate& c = flat[k.position];
        out.push_back(*c.item);
        if (c.parent) {
            PaletteItem& entry = out.back();
            entry.id = c.parent->id + u'/' + c.item->id;
            entry.section = c.parent->section;
            entry.parent = c.parent->title;
        }
    }
    return out;
}

}  // namespace ondrel::PaletteSearch
