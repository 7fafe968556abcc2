// Text, language fixup: the last step of every decode. The text (literal runs only) is split
// into runs of tags, markup, word characters and other characters; each tag is identified
// through the fixup table by the hash of its name and replaced by what the words around it
// ask for: articles by gender and number, plural endings, feminine and plural word forms,
// Korean particles, digit-group separators and escaped brackets.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Text/TextFixupTable.h"
#include "Text/TextLocal.h"
#include "Text/TextTest.h"

namespace {

// Rewrites one text in a fixed order of passes over an array of runs that point into the input.
// The input is split, tags are bound to table entries, and a forward pass stores on each run what
// stands before it; only then is output written, run by run. Plain runs are copied, while a tag
// goes through the effects common to all languages and then to the method for its entry's
// language. Tags look ahead with marker scans that end at an article or [b]. They may also trim
// what is already in the output, or make the next run lose its leading blank.
constexpr char kSource[] = "TextFixup";

constexpr uint32_t kLoggedUnknownTags = 4; // per text

enum : uint32_t { kRunTag = 0, kRunMarkup = 1, kRunWord = 2, kRunOther = 3 };
// The plural forms follow the singular ones in the same order, so adding 3 to a singular gender
// gives its plural. GenderNumberAfter relies on this.
enum Gender : uint32_t { kMasculine, kFeminine, kNeuter, kPluralMasculine, kPluralFeminine, kPluralNeuter };

// Digits, ASCII letters and every unit from 192 up count as word characters, so accented Latin
// letters and Hangul syllables stay inside a word run. Blanks, ASCII punctuation and 128 to 191
// split words.
bool IsSeparator(uint32_t c) {
    return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191);
}
bool IsWordChar(uint32_t c) { return !IsSeparator(c); }

// The argument is lower-cased first, so capitals match too. Besides the five plain letters the
// list holds their grave and diaeresis forms; y is not in it, and callers that want y test it
// themselves.
bool IsVowel(uint32_t c) {
    c = uint16_t(StrCharLowerW(wchar_t(c)));
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 224: case 228: case 232: case 235: case 236: case 239: case 242: case 246: case 249: case 252:
        return true;
    default:
        return false;
    }
}

uint32_t Lower(uint32_t c) { return uint16_t(StrCharLowerW(wchar_t(c))); }

// Hashes of the tag names the effects look for.
struct Names {
    // One name can serve two purposes: n is both the neuter marker and a German plural ending. The
    // hash alone does not tell them apart, the class and language of the entry do.
    uint32_t b, sep, lbracket, rbracket, fem, alt, plAlt;
    uint32_t m, f, n, p, pm, pf, pn, u, proper, nosep, plur, sing;
    uint32_t s, an, the, un, le, al, x, der, den, dem, des, ein, einen, einem, eines;
    uint32_t e, en, er, il, a, i, hi, under, el, es;
    uint32_t ko[5];
    Names() {
        b = H(L"b"), sep = H(L"sep"), lbracket = H(L"lbracket"), rbracket = H(L"rbracket");
        fem = H(L"f:\""), alt = H(L"\""), plAlt = H(L"pl:\"");
        m = H(L"m"), f = H(L"f"), n = H(L"n"), p = H(L"p"), pm = H(L"pm"), pf = H(L"pf"), pn = H(L"pn");
        u = H(L"u"), proper = H(L"proper"), nosep = H(L"nosep"), plur = H(L"plur"), sing = H(L"sing");
        s = H(L"s"), an = H(L"an"), the = H(L"the"), un = H(L"un"), le = H(L"le"), al = H(L"al"), x = H(L"x");
        der = H(L"der"), den = H(L"den"), dem = H(L"dem"), des = H(L"des");
        ein = H(L"ein"), einen = H(L"einen"), einem = H(L"einem"), eines = H(L"eines");
        e = H(L"e"), en = H(L"en"), er = H(L"er"), il = H(L"il"), a = H(L"a"), i = H(L"i"), hi = H(L"hi");
        under = H(L"_"), el = H(L"el"), es = H(L"es");
        ko[0] = H(L"\xC774\xAC00"), ko[1] = H(L"\xC740\xB294"), ko[2] = H(L"\xC744\xB97C");
        ko[3] = H(L"\xACFC\xC640"), ko[4] = H(L"\xC73C\xB85C\xB85C");
    }
    // Must be the same hash function the table is built with, since effects are chosen by
    // comparing these values with the hash of the entry.
    static uint32_t H(const wchar_t* name) { return StrHashIW(name); }
};

const Names& N() {
    // Built on the first call and constant afterwards; the language guarantees that the
    // initialization runs once even with several threads.
    static const Names s_names;
    return s_names;
}

// The working state of one text. It holds references to the caller's output and run arrays, so it
// must not outlive the call that made it.
struct Fixup {
    TextContext* ctx;
    Array<wchar_t>& out;
    const wchar_t* input;
    uint32_t language;
    uint32_t gender;
    Array<TextRun>& runs;
    // Set by a tag that writes nothing or ends in an apostrophe. It holds for the directly
    // following run alone.
    bool dropBlank = false; // the next run's leading blank is left out
    bool escape = false;    // writing: an escaping backslash was left out
    uint32_t effectiveGender = 0;
    uint32_t unknownTags = 0;

    // ---- Runs ----
    void Tokenize() {
        // At most one of these states is active at a time. Inside a tag or markup a backslash or
        // an opening bracket has no special meaning, because those branches are tested first.
        bool inTag = false, inMarkup = false, esc = false;
        for (const wchar_t* p = input; *p; ++p) {
            uint32_t c = uint16_t(*p);
            uint32_t kind;
            bool startTag = false;
            // Tested before all states, so a control unit always ends a word run. A tag that
            // follows it therefore does not count as standing directly after a word. CopyRun
            // leaves these units out.
            if (c == kTextTermIntermediate || c == kTextConcatLiteral) {
                kind = kRunOther;
            } else if (inTag) {
                kind = kRunTag;
                if (c == ']') inTag = false;
            } else if (inMarkup) {
                kind = kRunMarkup;
                if (c == '>') inMarkup = false;
            } else if (esc) {
                // The character after a backslash is an other character whatever it is, so an
                // escaped bracket opens no tag and an escaped letter does not join a word.
                kind = kRunOther;
                esc = false;
            } else if (c == '\\') {
                kind = kRunOther;
                esc = true;
            } else if (c == '[') {
                kind = kRunTag;
                // startTag forces a new run below. Without it "[m][p]" would merge into a single
                // tag run, and neither name would be found.
                inTag = startTag = true;
            } else if (c == '<') {
                kind = kRunMarkup;
                inMarkup = true;
            } else {
                kind = IsSeparator(c) ? kRunOther : kRunWord;
            }
            // Neighbouring markup such as "<x><y>" does merge into one run, which is harmless to
            // the result since markup is copied unchanged.
            if (runs.Count() && runs.Last().kind == kind && !startTag) {
                runs.Last().last = p;
            } else {
                // last points at the final unit itself, not past it, so a run of one unit has
                // start equal to last and no run is ever empty.
                runs.Add(TextRun{p, p, kind, nullptr});
            }
        }
    }

    // Identifies each tag; an unknown tag becomes text.
    void Identify() {
        // The start of the text counts as standing after a non-word run.
        uint32_t position = kFixupAfterOther;
        for (TextRun& r : runs) {
            if (r.kind == kRunTag) {
                const wchar_t* nameStart = r.start + 1;
                const wchar_t* nameEnd = r.last; // the closing bracket
                // A tag left open at the end of the text is not looked up at all: its hash stays 0
                // and it becomes text.
                bool closed = *r.last == ']' && r.last > r.start;
                // For a quoted tag the name ends with the first quotation mark, that mark
                // included: [pl:"mice"] is looked up as pl:" and the word mice does not enter the
                // hash.
                if (closed && r.last[-1] == '"') {
                    for (const wchar_t* q = nameStart; q < r.last - 1; ++q) {
                        if (*q == '"') {
                            nameEnd = q + 1;
                            break;
                        }
                    }
                }
                const TextFixupEntry* entry = nullptr;
                uint32_t hash = 0;
                if (closed) {
                    hash = StrHashIW(nameStart, uint32_t(nameEnd - nameStart));
                    entry = TextFixupFind(hash, language, position);
                    // Tags of language 0 work as a fallback in the other languages. Run then goes
                    // by the language of the entry found, so such a tag gets the English
                    // treatment.
                    if (!entry && language != 0) entry = TextFixupFind(hash, 0, position);
                }
                if (!entry) {
                    // A long text from outside may hold thousands: the first ones are logged.
                    if (++unknownTags <= kLoggedUnknownTags) {
                        // Room for 15 units and the terminator; a longer tag is cut in the log.
                        wchar_t shown[16];
                        uint32_t k = 0;
                        for (const wchar_t* q = r.start; q <= r.last && k < 15; ++q) shown[k++] = *q;
                        shown[k] = 0;
                        LogPrintfW(LogProblem, L"Invalid text fixup %s hash %u language %u position %u", shown, hash,
                                   language, position);
                        LogPrintfW(LogProblem, L"in text string \"%s\"", input);
                    }
                    // The tag is now copied with its brackets and counts as a non-word run. In
                    // "dog[zz][s]" the unknown [zz] puts [s] after other text, where [s] has no
                    // entry, so it becomes text as well.
                    r.kind = kRunOther;
                } else {
                    r.entry = entry;
                    // Skips the position update below, so known tags are transparent: in
                    // "hero[f:"heroine"][s]" both tags count as standing directly after the word.
                    continue;
                }
            }
            // Markup counts as a non-word run too, so an ending tag must stand before a closing
            // markup tag, not after it.
            position = r.kind == kRunWord ? kFixupAfterWord : kFixupAfterOther;
        }
        if (unknownTags > kLoggedUnknownTags)
            LogPrintfA(LogProblem, "Text: %u further invalid text fixups in the same text",
                       unknownTags - kLoggedUnknownTags);
    }

    // Comparing the class as well as the hash keeps the German ending [n] from being taken for the
    // neuter marker [n].
    bool Is(uint32_t i, uint32_t hash, uint32_t cls) const {
        const TextRun& r = runs[i];
        return r.kind == kRunTag && r.entry && r.entry->hash == hash && r.entry->fixupClass == cls;
    }
    // Articles and [b] mark where one phrase ends, so that an article does not pick up the gender
    // or number of the next noun.
    bool Stops(uint32_t i) const {
        const TextRun& r = runs[i];
        return r.kind == kRunTag && r.entry &&
               (r.entry->fixupClass == kFixupArticle || r.entry->fixupClass == kFixupBoundary);
    }
    bool IsMarker(uint32_t i, uint32_t hash) const { return Is(i, hash, kFixupMarker); }

    // ---- Scans ----
    bool PluralAfter(uint32_t i) const {
        const Names& n = N();
        bool nonDigitWord = false;
        for (uint32_t j = i + 1; j < runs.Count(); ++j) {
            // A word run is judged by its first character: "3" and "3rd" count as digits, "red"
            // does not.
            if (runs[j].kind == kRunWord && !(*runs[j].start >= '0' && *runs[j].start <= '9')) nonDigitWord = true;
            if (Stops(j)) break;
            if (IsMarker(j, n.p) || IsMarker(j, n.pm) || IsMarker(j, n.pf) || IsMarker(j, n.pn)) return true;
            // [plur] reaches back to the article only across numbers. With "[the] 3[plur]" the
            // answer is true; with "[the] red 3[plur]" the word between makes it false. The
            // markers [p], [pm], [pf] and [pn] apply regardless of words between.
            if (IsMarker(j, n.plur)) return !nonDigitWord;
            if (IsMarker(j, n.sing)) return false;
        }
        return false;
    }
    // Valid only after ScanBefore has filled the field.
    bool PluralBefore(uint32_t i) const { return runs[i].pluralBefore != 0; }
    // The backward scans, for every run in one forward pass (a scan per tag would take time
    // quadratic in the number of tags of a long text). Run kinds are final once the tags are
    // identified.
    void ScanBefore() {
        const Names& n = N();
        bool plural = false, nosep = false;
        uint16_t wordEnd = 0;
        for (uint32_t j = 0; j < runs.Count(); ++j) {
            TextRun& r = runs[j];
            // The values are stored before the run itself is taken into account, so a tag sees
            // only what stands before it.
            r.pluralBefore = plural;
            r.nosepBefore = nosep;
            r.wordEndBefore = wordEnd;
            // Tags, markup and other characters leave the value alone, so a particle after a
            // closing bracket still sees the last letter of the word inside.
            if (r.kind == kRunWord) wordEnd = uint16_t(*r.last);
            // Plural before: the nearest of an article or [b] (singular), a plural marker or
            // [plur] (plural) and [sing] (singular).
            if (Stops(j)) plural = false;
            else if (IsMarker(j, n.p) || IsMarker(j, n.pm) || IsMarker(j, n.pf) || IsMarker(j, n.pn) ||
                     IsMarker(j, n.plur))
                plural = true;
            else if (IsMarker(j, n.sing)) plural = false;
            // Separators: the nearest of an other-character run, an article or [b] (no
            // [nosep]), and [nosep].
            if (r.kind == kRunOther || Stops(j)) nosep = false;
            else if (IsMarker(j, n.nosep)) nosep = true;
        }
        // Searches the whole text, so an override marker also affects tags that stand before it.
        // The first one found wins over the gender passed in.
        effectiveGender = gender;
        for (const TextRun& t : runs) {
            if (t.kind != kRunTag || !t.entry || t.entry->fixupClass != kFixupMarker) continue;
            if (t.entry->hash == kTextFixupHashGender0) {
                effectiveGender = 0;
                break;
            }
            if (t.entry->hash == kTextFixupHashGender1) {
                effectiveGender = 1;
                break;
            }
        }
    }
    Gender GenderAfter(uint32_t i) const {
        const Names& n = N();
        for (uint32_t j = i + 1; j < runs.Count(); ++j) {
            if (Stops(j)) break;
            if (IsMarker(j, n.m) || IsMarker(j, n.pm)) return kMasculine;
            if (IsMarker(j, n.f) || IsMarker(j, n.pf)) return kFeminine;
            if (IsMarker(j, n.n) || IsMarker(j, n.pn)) return kNeuter;
        }
        // Neuter doubles as the answer when no gender marker is found, which is why French writes
        // both forms, such as "le(la)", for it.
        return kNeuter;
    }
    Gender GenderNumberAfter(uint32_t i) const {
        const Names& n = N();
        bool found = false, plural = false, nonDigitWord = false;
        Gender g = kNeuter;
        for (uint32_t j = i + 1; j < runs.Count(); ++j) {
            if (runs[j].kind == kRunWord && !(*runs[j].start >= '0' && *runs[j].start <= '9')) nonDigitWord = true;
            if (Stops(j)) break;
            // The first gender marker decides the gender and later ones are ignored, while the
            // number can still change up to the end of the phrase.
            if (!found) {
                if (IsMarker(j, n.m)) found = true, g = kMasculine;
                else if (IsMarker(j, n.f)) found = true, g = kFeminine;
                else if (IsMarker(j, n.n)) found = true, g = kNeuter;
                else if (IsMarker(j, n.pm)) found = plural = true, g = kMasculine;
                else if (IsMarker(j, n.pf)) found = plural = true, g = kFeminine;
                else if (IsMarker(j, n.pn)) found = plural = true, g = kNeuter;
                // The marker that gave the gender has already set the number as well, so it skips
                // the number tests.
                if (found) continue;
            }
            // The last number marker wins: "[il] [pf]...[sing]" starts as feminine plural and ends
            // as feminine singular.
            if (IsMarker(j, n.p)) plural = true;
            else if (IsMarker(j, n.plur) && !nonDigitWord) plural = true;
            else if (IsMarker(j, n.sing)) plural = false;
        }
        // For example [pm] gives kMasculine, 0, with plural set, and so 3, kPluralMasculine.
        return plural ? Gender(g + 3) : g;
    }
    bool MarkerAfter(uint32_t i, uint32_t hash) const {
        for (uint32_t j = i + 1; j < runs.Count(); ++j) {
            if (Stops(j)) break;
            if (IsMarker(j, hash)) return true;
        }
        return false;
    }
    bool UniqueAfter(uint32_t i) const { return MarkerAfter(i, N().u); }
    bool ProperAfter(uint32_t i) const { return MarkerAfter(i, N().proper); }
    // The first word run after the tag, or null.
    const TextRun* NextWord(uint32_t i) const {
        // Unlike the marker scans this one does not end at an article or [b], so the word found
        // may belong to a later phrase.
        for (uint32_t j = i + 1; j < runs.Count(); ++j)
            if (runs[j].kind == kRunWord) return &runs[j];
        return nullptr;
    }
    // The first two characters of the next word (lower-cased); 0 when absent.
    uint32_t NextChar(uint32_t i, uint32_t k) const {
        const TextRun* w = NextWord(i);
        // last is inclusive, so a one-letter word has a character for k = 0 and yields 0 for k =
        // 1.
        if (!w || w->start + k > w->last) return 0;
        return Lower(uint16_t(w->start[k]));
    }

    // ---- Output ----
    void Write(const wchar_t* text) {
        // Goes straight to the output, past the escape handling of CopyRun, so a written bracket
        // appears as it is.
        for (; *text; ++text) out.Add(*text);
    }
    void DropBlank() { dropBlank = true; }
    // Removes word characters from the end of the output back to the nearest separator:
    // "man-eater" loses "eater" and keeps "man-". An empty output is left alone.
    void TrimWord() {
        while (out.Count() && IsWordChar(uint16_t(out.Last()))) out.RemoveLast();
    }
    void CopyRun(const TextRun& r) {
        bool first = true;
        for (const wchar_t* p = r.start; p <= r.last; ++p) {
            uint32_t c = uint16_t(*p);
            // Skipped before first is cleared, so a blank that follows a control unit still counts
            // as the leading one.
            if (c == kTextTermIntermediate || c == kTextConcatLiteral) continue;
            ED_ASSERT(c >= kTextStringCharFirst, kSource, __LINE__);
            // One blank at most is dropped, and only when it is the first character of the run.
            if (first && dropBlank && c == ' ' && r.kind == kRunOther) {
                first = false;
                continue;
            }
            first = false;
            if (r.kind == kRunOther) {
                // The character after a left-out backslash is copied whatever it is, so two
                // backslashes give one. The flag is a member, so it also holds across the end of a
                // run.
                if (escape) {
                    escape = false;
                } else if (c == '\\') {
                    escape = true;
                    continue;
                }
            }
            out.Add(wchar_t(c));
        }
    }
    // The quoted text of [f:"…"], ["…"] or [pl:"…"], escapes removed. Tags are known by the
    // hash of their name alone, so a tag with another name may stand here: without a
    // quotation mark inside its brackets its quoted text is empty.
    void WriteQuoted(const TextRun& r) {
        const wchar_t* open = r.start;
        while (open < r.last && *open != '"') ++open;
        // The closing mark is taken by its place before the bracket, not searched for, so
        // quotation marks inside the text are copied. For [f:"] both marks are the same unit and
        // nothing is written.
        const wchar_t* close = r.last - 1; // the closing quotation mark
        bool esc = false;
        for (const wchar_t* p = open + 1; p < close; ++p) {
            if (!esc && *p == '\\') {
                esc = true;
                continue;
            }
            esc = false;
            out.Add(*p);
        }
    }

    // The request's gender, replaced by the first gender-override marker of the text.
    uint32_t EffectiveGender() const { return effectiveGender; }

    // Handles the effects that do not depend on the language of the entry. Markers, articles,
    // particles and [b] fall through to the default and write nothing here; [null] matches no name
    // and writes nothing either.
    void Common(uint32_t i) {
        const Names& n = N();
        const TextRun& r = runs[i];
        uint32_t h = r.entry->hash;
        switch (r.entry->fixupClass) {
        case kFixupCharacter:
            if (h == n.lbracket) Write(L"[");
            else if (h == n.rbracket) Write(L"]");
            else if (h == n.sep) Separator(i);
            break;
        case kFixupFeminine:
            if (EffectiveGender() == 1) {
                // Trimming works on the output, so it also removes what an earlier tag put there.
                // With gender 1 and a plural before, "actor[f:"actress"][pl:"actors"]" becomes
                // "actress" and then "actors".
                TrimWord();
                WriteQuoted(r);
            }
            break;
        case kFixupPlural:
            // Endings such as [s] share this class but are left to the language methods; only the
            // quoted alternatives replace the word here.
            if ((h == n.alt || h == n.plAlt) && PluralBefore(i)) {
                TrimWord();
                WriteQuoted(r);
            }
            break;
        default:
            break;
        }
    }

    void Separator(uint32_t i) {
        // In "[nosep]1[sep]000" the word run keeps the flag, so the result is "1000".
        if (runs[i].nosepBefore) return;
        // Goes by the language of the text, not of the entry: "1[sep]000" gives "1,000" for
        // language 0 and "1.000" for language 3.
        Write(language >= 2 && language <= 5 ? L"." : L",");
    }

    void English(uint32_t i) {
        const Names& n = N();
        uint32_t h = runs[i].entry->hash;
        if (h == n.an || h == n.the) {
            // Names marked [u] or [proper] take no article, and the blank after the tag goes with
            // it: "[the] [u]Rome" gives "Rome".
            if (UniqueAfter(i) || ProperAfter(i)) return DropBlank();
            if (h == n.the) return Write(L"the");
            // With no word to judge by, both forms are offered.
            if (!NextWord(i)) return Write(L"a(n)");
            uint32_t c = NextChar(i, 0);
            // The digit 8 is listed because "eight" begins with a vowel sound: "an 8".
            Write((c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == '8') ? L"an" : L"a");
        } else if (h == n.s && PluralBefore(i)) {
            Write(L"s");
        }
    }

    void FrenchLe(uint32_t i) {
        // Plural is tested first because "les" neither elides nor depends on gender. Elision comes
        // next because "l'" serves both genders.
        if (PluralAfter(i)) return Write(L"les");
        uint32_t c = NextChar(i, 0);
        if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y') {
            Write(L"l'");
            return DropBlank();
        }
        Gender g = GenderAfter(i);
        Write(g == kMasculine ? L"le" : g == kFeminine ? L"la" : L"le(la)");
    }

    void French(uint32_t i) {
        const Names& n = N();
        uint32_t h = runs[i].entry->hash;
        if (h == n.un) {
            if (UniqueAfter(i)) return DropBlank();
            // A proper name takes the definite article even where the text asks for the indefinite
            // one.
            if (ProperAfter(i)) return FrenchLe(i);
            if (PluralAfter(i)) return Write(L"des");
            Gender g = GenderAfter(i);
            Write(g == kMasculine ? L"un" : g == kFeminine ? L"une" : L"un(e)");
        } else if (h == n.le) {
            if (UniqueAfter(i)) return DropBlank();
            FrenchLe(i);
        } else if (h == n.s || h == n.x) {
            if (PluralBefore(i)) Write(h == n.s ? L"s" : L"x");
        } else if (h == n.al) {
            // "cheval[al]" in the plural reads "chevaux": the final l gives way to "ux".
            if (PluralBefore(i) && out.Count() && Lower(uint16_t(out.Last())) == 'l') {
                out.RemoveLast();
                Write(L"ux");
            }
        }
    }

    // which selects the row in the order der, den, dem, des. [dem] before a feminine noun reads
    // kForms[2][2], which is "der".
    void GermanDefinite(uint32_t i, uint32_t which) {
        static const wchar_t* const kForms[4][4] = {
            // plural, masculine, feminine, neuter
            {L"die", L"der", L"die", L"das"},
            {L"die", L"den", L"die", L"das"},
            {L"den", L"dem", L"der", L"dem"},
            {L"der", L"des", L"der", L"des"},
        };
        if (PluralAfter(i)) return Write(kForms[which][0]);
        Gender g = GenderAfter(i);
        Write(kForms[which][g == kMasculine ? 1 : g == kFeminine ? 2 : 3]);
    }

    void German(uint32_t i) {
        const Names& n = N();
        uint32_t h = runs[i].entry->hash;
        // Both arrays list the cases in the same order, so one index k serves the definite and the
        // indefinite article. German passes it on when a proper name turns [einem] into the form
        // of [dem].
        const uint32_t definite[4] = {n.der, n.den, n.dem, n.des};
        const uint32_t indefinite[4] = {n.ein, n.einen, n.einem, n.eines};
        static const wchar_t* const kIndefinite[4][3] = {
            {L"ein", L"eine", L"ein"},
            {L"einen", L"eine", L"ein"},
            {L"einem", L"einer", L"einem"},
            {L"eines", L"einer", L"eines"},
        };
        for (uint32_t k = 0; k < 4; ++k) {
            if (h == definite[k]) {
                if (UniqueAfter(i)) return DropBlank();
                return GermanDefinite(i, k);
            }
            if (h == indefinite[k]) {
                if (UniqueAfter(i)) return DropBlank();
                if (ProperAfter(i)) return GermanDefinite(i, k);
                // There is no plural of the indefinite article, so the tag and its blank vanish.
                if (PluralAfter(i)) return DropBlank();
                Gender g = GenderAfter(i);
                return Write(kIndefinite[k][g == kMasculine ? 0 : g == kFeminine ? 1 : 2]);
            }
        }
        // What is left are the plural endings, which write nothing in the singular. The neuter
        // marker [n] does not arrive here, since its entry is for any language.
        if (!PluralBefore(i)) return;
        if (h == n.e) Write(L"e");
        else if (h == n.en) Write(L"en");
        else if (h == n.er) Write(L"er");
        else if (h == n.n) Write(L"n");
        else if (h == n.s) Write(L"s");
    }

    // Sorts the next word by the article it needs: 0 for a plain consonant, 1 for a vowel, 2 for
    // the "lo" and "gli" group, 3 when there is no word. The first three index the rows of the
    // form tables, so 3 must be handled before any look-up.
    uint32_t ItalianOnset(uint32_t i) const {
        if (!NextWord(i)) return 3;
        uint32_t c1 = NextChar(i, 0), c2 = NextChar(i, 1);
        // An i before another vowel sounds as a consonant: "iodio" gives 2 and so "lo", while
        // "isola" gives 1 and so "l'".
        if (c1 == 'i' || c1 == 236 || c1 == 239) return c2 && IsVowel(c2) ? 2 : 1;
        if (IsVowel(c1) || c1 == 'h' || c1 == 'y') return 1;
        // An s counts here when no vowel follows: "studente" gives 2, "sole" gives 0.
        if ((c1 == 'g' && c2 == 'n') || (c1 == 'p' && (c2 == 'n' || c2 == 's')) || (c1 == 's' && !(c2 && IsVowel(c2))) ||
            c1 == 'x' || c1 == 'z')
            return 2;
        return 0;
    }

    // Columns: masculine, feminine, plural masculine, plural feminine, neuter; an entry
    // ending in an apostrophe drops the following blank.
    void WriteByGender(const wchar_t* const forms[5], Gender g) {
        // The column order differs from the enum, hence the mapping. Plural neuter shares the
        // masculine plural.
        uint32_t col = g == kMasculine ? 0 : g == kFeminine ? 1 : g == kPluralMasculine ? 2
                     : g == kPluralFeminine ? 3 : g == kPluralNeuter ? 2 : 4;
        const wchar_t* form = forms[col];
        Write(form);
        uint32_t len = StrLenW(form);
        if (len && form[len - 1] == '\'') DropBlank();
    }

    void ItalianIl(uint32_t i) {
        static const wchar_t* const kIl[3][5] = {
            {L"il", L"la", L"i", L"le", L"il"},
            {L"l'", L"l'", L"gli", L"le", L"l'"},
            {L"lo", L"la", L"gli", L"le", L"lo"},
        };
        uint32_t onset = ItalianOnset(i);
        // Without a following word nothing is written, and the blank after the tag stays.
        if (onset == 3) return;
        // For "[il] [pm]gnomi" the onset is 2 and the column 2, which gives "gli".
        WriteByGender(kIl[onset], GenderNumberAfter(i));
    }

    void Italian(uint32_t i) {
        const Names& n = N();
        uint32_t h = runs[i].entry->hash;
        if (h == n.un) {
            static const wchar_t* const kUn[3][5] = {
                {L"un", L"una", L"dei", L"delle", L"un"},
                {L"un", L"un'", L"degli", L"delle", L"un"},
                {L"uno", L"una", L"degli", L"delle", L"uno"},
            };
            if (UniqueAfter(i)) return DropBlank();
            if (ProperAfter(i)) return ItalianIl(i);
            uint32_t onset = ItalianOnset(i);
            if (onset == 3) return;
            return WriteByGender(kUn[onset], GenderNumberAfter(i));
        }
        if (h == n.il) {
            if (UniqueAfter(i)) return DropBlank();
            return ItalianIl(i);
        }
        // The endings replace a final vowel instead of being added, so the word must end in one;
        // otherwise it stays as it is.
        if (!PluralBefore(i) || !out.Count() || !IsVowel(uint16_t(out.Last()))) return;
        // "gatto[i]" loses the o and becomes "gatti", "lago[hi]" becomes "laghi". The tag [_] only
        // removes the vowel.
        out.RemoveLast();
        if (h == n.e) Write(L"e");
        else if (h == n.a) Write(L"a");
        else if (h == n.i) Write(L"i");
        else if (h == n.hi) Write(L"hi");
    }

    void SpanishEl(uint32_t i) {
        static const wchar_t* const kEl[5] = {L"el", L"la", L"los", L"las", L"el"};
        WriteByGender(kEl, GenderNumberAfter(i));
    }

    void Spanish(uint32_t i) {
        const Names& n = N();
        uint32_t h = runs[i].entry->hash;
        if (h == n.un) {
            static const wchar_t* const kUn[5] = {L"un", L"una", L"unos", L"unas", L"un"};
            if (UniqueAfter(i)) return DropBlank();
            if (ProperAfter(i)) return SpanishEl(i);
            return WriteByGender(kUn, GenderNumberAfter(i));
        }
        if (h == n.el) {
            if (UniqueAfter(i)) return DropBlank();
            return SpanishEl(i);
        }
        // The plural entries of this language are [s] and [es], so whatever is not [es] is [s].
        if (PluralBefore(i)) Write(h == n.es ? L"es" : L"s");
    }

    void Korean(uint32_t i) {
        static const wchar_t* const kForms[5][3] = {
            // after a consonant, after a vowel, undecided
            {L"\xC774", L"\xAC00", L"\xC774(\xAC00)"},
            {L"\xC740", L"\xB294", L"\xC740(\xB294)"},
            {L"\xC744", L"\xB97C", L"\xC744(\xB97C)"},
            {L"\xACFC", L"\xC640", L"\xACFC(\xC640)"},
            {L"\xC73C\xB85C", L"\xB85C", L"(\xC73C)\xB85C"},
        };
        uint32_t ending = 2;
        // Taken from the input text, not from the output, and 0 when no word stands before the
        // tag.
        uint32_t c = runs[i].wordEndBefore;
        // Hangul syllables are laid out in blocks of 28, one per final consonant, the first having
        // none. 0xAC00 leaves 0 and takes the vowel form; 0xAC01 leaves 1 and takes the consonant
        // form.
        if (c >= 0xAC00 && c <= 0xD7A3) ending = (c - 0xAC00) % 28 == 0 ? 1 : 0;
        else if (c == '2' || c == '4' || c == '5' || c == '9') ending = 1;
        else if (c >= '0' && c <= '9') ending = 0;
        for (uint32_t k = 0; k < 5; ++k)
            if (runs[i].entry->hash == N().ko[k]) return Write(kForms[k][ending]);
    }

    // The order of the three passes is fixed: Identify needs the runs, and ScanBefore needs the
    // final run kinds. After Identify each remaining tag run has an entry, so the loop may use it
    // without a test.
    void Run() {
        Tokenize();
        Identify();
        ScanBefore();
        for (uint32_t i = 0; i < runs.Count(); ++i) {
            const TextRun& r = runs[i];
            if (r.kind != kRunTag) {
                CopyRun(r);
                dropBlank = false;
                continue;
            }
            // A tag standing directly after an article cancels the pending drop, so the blank to
            // be left out must follow the article at once.
            dropBlank = false;
            Common(i);
            switch (r.entry->language) {
            case 0: English(i); break;
            case 1: Korean(i); break;
            case 2: French(i); break;
            case 3: German(i); break;
            case 4: Italian(i); break;
            case 5: Spanish(i); break;
            default: break;
            }
        }
        // The terminator is part of the array, so its count is one more than the length of the
        // text.
        out.Add(0);
    }
};

} // namespace

void TextFixupRun(TextContext* ctx, Array<wchar_t>& out, const wchar_t* input, uint32_t language, uint32_t gender) {
    // The run array belongs to the context and is shared by all calls on it, so it must be empty
    // on entry; a nested call on the same context would trip this.
    ED_ASSERT(ctx->runs.Count() == 0, kSource, __LINE__);
    Fixup f{ctx, out, input, language, gender, ctx->runs};
    f.Run();
    // The runs point into the input, which the caller may release after the return, so none may
    // stay behind.
    ctx->runs.Truncate(0);
}
