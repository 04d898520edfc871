#include "FilterGraphGuard.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mc::engine {

namespace {

const char* const kBlanks = " \n\t\r";

enum class Rule {
    Refused,    // the filter as such
    WritesFile, // the option, when it differs from its default
    LocalFile,  // the option names a file the filter opens through FFmpeg's I/O
};

struct FilterRule {
    const char* filter;
    const char* option; // nullptr for Refused
    Rule rule;
    const char* why;
};

const FilterRule kRules[] = {
    {"ladspa", nullptr, Rule::Refused, "it loads program code from a plug-in file"},
    {"lv2", nullptr, Rule::Refused, "it loads program code from a plug-in file"},
    {"frei0r", nullptr, Rule::Refused, "it loads program code from a plug-in file"},
    {"frei0r_src", nullptr, Rule::Refused, "it loads program code from a plug-in file"},
    {"zmq", nullptr, Rule::Refused, "it listens on a network socket"},
    {"azmq", nullptr, Rule::Refused, "it listens on a network socket"},
    {"vidstabdetect", nullptr, Rule::Refused, "it writes its analysis to a file"},
    {"metadata", "file", Rule::WritesFile, nullptr},
    {"ametadata", "file", Rule::WritesFile, nullptr},
    {"psnr", "stats_file", Rule::WritesFile, nullptr},
    {"ssim", "stats_file", Rule::WritesFile, nullptr},
    {"vmafmotion", "stats_file", Rule::WritesFile, nullptr},
    {"libvmaf", "log_path", Rule::WritesFile, nullptr},
    {"signature", "filename", Rule::WritesFile, nullptr},
    {"deshake", "filename", Rule::WritesFile, nullptr},
    {"firequalizer", "dumpfile", Rule::WritesFile, nullptr},
    {"asr", "logfn", Rule::WritesFile, nullptr},
    {"curves", "plot", Rule::WritesFile, nullptr},
    {"paletteuse", "debug_kdtree", Rule::WritesFile, nullptr},
    {"movie", "filename", Rule::LocalFile, nullptr},
    {"amovie", "filename", Rule::LocalFile, nullptr},
    {"subtitles", "filename", Rule::LocalFile, nullptr},
    {"removelogo", "filename", Rule::LocalFile, nullptr},
    {"showcqt", "axisfile", Rule::LocalFile, nullptr},
    {"sr", "model", Rule::LocalFile, nullptr},
    {"derain", "model", Rule::LocalFile, nullptr},
    {"dnn_processing", "model", Rule::LocalFile, nullptr},
    {"dnn_classify", "model", Rule::LocalFile, nullptr},
    {"dnn_detect", "model", Rule::LocalFile, nullptr},
};

bool isMovieSource(const std::string& name) {
    return name == "movie" || name == "amovie";
}

// One filter of a graph text.
struct FilterText {
    size_t begin = 0;     // offset in the graph text of the filter's name
    std::string name;     // the filter's name, without an "@instance" suffix
    bool hasArgs = false; // "name=..." rather than "name"
    std::string args;     // the arguments as the filter's option parser receives them
    size_t argsEnd = 0;   // offset in the graph text just past the arguments
};

std::string nextToken(const char*& p, const char* terminators) {
    char* t = av_get_token(&p, terminators);
    std::string s = t ? t : "";
    av_free(t);
    return s;
}

// Splits `graph` into its filters the way FFmpeg 5.1's avfilter_graph_parse2() walks the text:
// an optional "sws_flags=...;" head, then filters separated by ',' and ';', each with optional
// "[label]"s before and after it.
bool splitGraph(const std::string& graph, std::vector<FilterText>& filters, std::string& err) {
    const char* const base = graph.c_str();
    const char* p = base + strspn(base, kBlanks);
    if (!strncmp(p, "sws_flags=", 10)) {
        const char* semicolon = strchr(p, ';');
        if (!semicolon) {
            err = "cannot read the filter graph: 'sws_flags=' is not followed by ';'";
            return false;
        }
        p = semicolon + 1;
    }
    auto skipLabels = [&]() {
        while (*p == '[') {
            ++p;
            const std::string label = nextToken(p, "]");
            if (label.empty() || *p != ']') {
                err = "cannot read the filter graph: an empty or unclosed '[' label";
                return false;
            }
            ++p;
            p += strspn(p, kBlanks);
        }
        return true;
    };
    char separator = 0;
    do {
        p += strspn(p, kBlanks);
        if (!skipLabels())
            return false;
        FilterText f;
        f.begin = size_t(p - base);
        const std::string label = nextToken(p, "=,;[");
        f.name = label.substr(0, label.find('@'));
        if (f.name.empty()) {
            err = "cannot read the filter graph: a filter without a name";
            return false;
        }
        if (*p == '=') {
            ++p;
            f.hasArgs = true;
            f.args = nextToken(p, "[],;");
            f.argsEnd = size_t(p - base);
        }
        filters.push_back(f);
        if (!skipLabels())
            return false;
        p += strspn(p, kBlanks);
        separator = *p;
        if (separator)
            ++p;
    } while (separator == ',' || separator == ';');
    if (separator) {
        err = std::string("cannot read the filter graph near '") + (p - 1) + "'";
        return false;
    }
    return true;
}

// The private options of one filter, set from an argument text as FFmpeg 5.1's
// avfilter_init_str() sets them (positional values first, in the order of the filter's options,
// then key=value pairs), without creating or starting the filter.
class FilterOptions {
public:
    explicit FilterOptions(const AVFilter* filter) {
        if (!filter->priv_class || filter->priv_size < int(sizeof(AVClass*)))
            return;
        m_priv = av_mallocz(size_t(filter->priv_size));
        if (!m_priv)
            return;
        *static_cast<const AVClass**>(m_priv) = filter->priv_class;
        av_opt_set_defaults(m_priv);
    }
    ~FilterOptions() {
        if (m_priv) {
            av_opt_free(m_priv);
            av_free(m_priv);
        }
    }
    FilterOptions(const FilterOptions&) = delete;
    FilterOptions& operator=(const FilterOptions&) = delete;

    bool valid() const { return m_priv != nullptr; }

    /// False when the text cannot be read as options; values a filter refuses are left for
    /// FFmpeg's own reading to report.
    bool apply(const std::string& args) {
        const AVClass* contextClass = avfilter_get_class();
        const char* a = args.c_str();
        const AVOption* o = nullptr;
        int offset = -1;
        while (*a) {
            const char* shorthand = nullptr;
            o = av_opt_next(m_priv, o);
            if (o) {
                if (o->type == AV_OPT_TYPE_CONST || o->offset == offset)
                    continue;
                offset = o->offset;
                shorthand = o->name;
            }
            char* key = nullptr;
            char* value = nullptr;
            if (av_opt_get_key_value(&a, "=", ":", shorthand ? AV_OPT_FLAG_IMPLICIT_KEY : 0, &key,
                                     &value) < 0)
                return false;
            if (*a)
                ++a;
            if (key) {
                // a named option ends the positional ones
                while ((o = av_opt_next(m_priv, o))) {
                }
            }
            const char* name = key ? key : shorthand;
            // options of the filter context itself ("enable", "threads") are not ours to check
            if (name && !av_opt_find(&contextClass, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
                av_opt_set(m_priv, name, value, AV_OPT_SEARCH_CHILDREN);
            av_free(key);
            av_free(value);
        }
        return true;
    }

    std::string get(const char* option) const {
        uint8_t* v = nullptr;
        if (av_opt_get(m_priv, option, 0, &v) < 0 || !v)
            return {};
        std::string s = reinterpret_cast<const char*>(v);
        av_free(v);
        return s;
    }

    int64_t getInt(const char* option) const {
        int64_t v = 0;
        av_opt_get_int(m_priv, option, 0, &v);
        return v;
    }

    bool isDefault(const char* option) const {
        return av_opt_is_set_to_default_by_name(m_priv, option, 0) > 0;
    }

    AVDictionary* getDict(const char* option) const {
        AVDictionary* d = nullptr;
        av_opt_get_dict_val(m_priv, option, 0, &d);
        return d;
    }

private:
    void* m_priv = nullptr;
};

std::string defaultValue(const AVFilter* filter, const char* option) {
    FilterOptions defaults(filter);
    return defaults.valid() ? defaults.get(option) : std::string();
}

// Escapes `s` so that av_get_token() with the terminators `special` gives it back.
std::string escapeFor(const std::string& s, const char* special) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '\'' || strchr(special, c))
            out += '\\';
        out += c;
    }
    return out;
}

// The options a movie / amovie source gets in addition to what the text gives it.
std::string movieOptionsSuffix(const FilterOptions& options) {
    AVDictionary* formatOptions = options.getDict("format_opts");
    av_dict_set(&formatOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&formatOptions, "pattern_type", "none", 0);
    char* text = nullptr;
    av_dict_get_string(formatOptions, &text, '=', ':');
    av_dict_free(&formatOptions);
    std::string suffix = ":format_opts=" + escapeFor(text ? text : "", ":");
    av_free(text);
    if (options.getInt("dec_threads") > kMaxThreads)
        suffix += ":dec_threads=" + std::to_string(kMaxThreads);
    return suffix;
}

bool movieIsGuarded(const FilterOptions& options) {
    AVDictionary* d = options.getDict("format_opts");
    const AVDictionaryEntry* w = av_dict_get(d, "protocol_whitelist", nullptr, AV_DICT_MATCH_CASE);
    const AVDictionaryEntry* p = av_dict_get(d, "pattern_type", nullptr, AV_DICT_MATCH_CASE);
    const bool ok = w && !strcmp(w->value, "file") && p && !strcmp(p->value, "none") &&
                    options.getInt("dec_threads") <= kMaxThreads;
    av_dict_free(&d);
    return ok;
}

struct Insertion {
    size_t at;
    std::string text;
};

} // namespace

bool GuardFilterGraph(const std::string& graph, std::string& guarded, std::string& err) {
    guarded.clear();
    err.clear();
    std::vector<FilterText> filters;
    if (!splitGraph(graph, filters, err))
        return false;

    std::vector<Insertion> insertions;
    std::vector<std::pair<size_t, std::string>> movies; // filter index and file name
    for (size_t index = 0; index < filters.size(); ++index) {
        const FilterText& f = filters[index];
        const AVFilter* filter = avfilter_get_by_name(f.name.c_str());
        if (!filter)
            continue; // FFmpeg's parser refuses it
        // Only filters with a rule have their options read: setting a filter's options up
        // allocates its whole private context, several megabytes for some (hue's tables).
        std::optional<FilterOptions> options;
        bool applied = false;
        for (const FilterRule& r : kRules) {
            if (f.name != r.filter)
                continue;
            if (r.rule == Rule::Refused) {
                err = "the filter '" + f.name + "' is refused: " + r.why;
                return false;
            }
            if (!options)
                options.emplace(filter);
            if (!options->valid())
                break;
            if (!applied) {
                if (!options->apply(f.args)) {
                    err = "cannot read the options '" + f.args + "' of the filter '" + f.name + "'";
                    return false;
                }
                applied = true;
            }
            const std::string value = options->get(r.option);
            if (r.rule == Rule::WritesFile && value != defaultValue(filter, r.option)) {
                err = "the option '" + std::string(r.option) + "' of the filter '" + f.name +
                      "' is refused: it writes the file '" + value + "'";
                return false;
            }
            if (r.rule == Rule::LocalFile && !value.empty()) {
                const char* protocol = avio_find_protocol_name(value.c_str());
                if (!protocol || strcmp(protocol, "file") != 0) {
                    err = "the filter '" + f.name + "' may only read local files, not '" + value +
                          "'";
                    return false;
                }
            }
        }
        if (isMovieSource(f.name) && applied && f.hasArgs && !options->get("filename").empty()) {
            movies.emplace_back(index, options->get("filename"));
            insertions.push_back({f.argsEnd, escapeFor(movieOptionsSuffix(*options), "[],;")});
        }
    }

    guarded = graph;
    for (auto it = insertions.rbegin(); it != insertions.rend(); ++it)
        guarded.insert(it->at, it->text);
    if (insertions.empty())
        return true;

    // Read the new text back: every movie source must now read exactly the file it read before,
    // through the file protocol only. Texts that end in an open quote or a lone backslash would
    // swallow the added options; they are refused rather than guessed at.
    std::vector<FilterText> again;
    std::string againErr;
    bool ok = splitGraph(guarded, again, againErr) && again.size() == filters.size();
    for (const auto& [index, fileName] : movies) {
        ok = ok && again[index].name == filters[index].name;
        if (!ok)
            break;
        FilterOptions options(avfilter_get_by_name(again[index].name.c_str()));
        ok = options.valid() && options.apply(again[index].args) &&
             options.get("filename") == fileName && movieIsGuarded(options);
    }
    if (!ok) {
        guarded.clear();
        err = "cannot read the movie source options of the filter graph safely";
        return false;
    }
    return true;
}

bool CheckFilterGraph(const std::string& graph, std::string& err) {
    std::string guarded;
    if (!GuardFilterGraph(graph, guarded, err))
        return false;
    std::vector<FilterText> filters;
    if (!splitGraph(graph, filters, err))
        return false;
    for (const FilterText& f : filters) {
        if (!avfilter_get_by_name(f.name.c_str())) {
            err = "no such filter: '" + f.name + "'";
            return false;
        }
    }
    return CheckFilterFiles(graph, true, err);
}

namespace {

bool containsWord(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// Whether a text option's name or description says that its value names a file.
bool namesFile(const AVOption* o) {
    if (o->type != AV_OPT_TYPE_STRING || !o->name)
        return false;
    const std::string name = o->name;
    if (containsWord(name, "file") || containsWord(name, "path") || containsWord(name, "model"))
        return true;
    std::string help = o->help ? o->help : "";
    std::transform(help.begin(), help.end(), help.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    while (!help.empty() && (help.back() == ' ' || help.back() == '.'))
        help.pop_back();
    // "set hint file", "set 3D LUT file name", "cover bitmap filename", "path to labels file";
    // not "... acoustic model files" (a folder) nor "kernel name in program file for ...".
    const bool endsWithFile = help.size() >= 5 && help.compare(help.size() - 5, 5, " file") == 0;
    return endsWithFile || containsWord(help, "filename") || containsWord(help, "file name") ||
           containsWord(help, "path to");
}

// The file options of `filter`: one entry per field, the first (long) name the table gives it.
std::vector<const AVOption*> fileOptionsOf(const AVFilter* filter) {
    std::vector<const AVOption*> found;
    if (!filter || !filter->priv_class)
        return found;
    const AVClass* cls = filter->priv_class;
    std::vector<int> offsets;
    for (const AVOption* o = nullptr; (o = av_opt_next(&cls, o));) {
        if (namesFile(o) && std::find(offsets.begin(), offsets.end(), o->offset) == offsets.end()) {
            offsets.push_back(o->offset);
            found.push_back(o);
        }
    }
    return found;
}

// What kind of entry `st` describes, for a refusal.
const char* entryKind(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return "not a regular file";
}

// Empty when `name` is a regular file (links followed); else why not. A "file:" prefix, which
// filters that read through FFmpeg's I/O take away, is looked at both ways.
std::string whyNotRegular(const std::string& name, bool missingAllowed) {
    struct stat st {};
    std::string path = name;
    int rc = ::stat(path.c_str(), &st);
    if (rc != 0 && errno == ENOENT && name.compare(0, 5, "file:") == 0) {
        path = name.substr(5);
        rc = ::stat(path.c_str(), &st);
    }
    if (rc != 0) {
        const int e = errno;
        if (e == ENOENT && missingAllowed)
            return {};
        return e == ENOENT ? "no such file" : std::strerror(e);
    }
    if (S_ISREG(st.st_mode))
        return {};
    return std::string("it is ") + entryKind(st) + ", not a regular file";
}

} // namespace

std::vector<std::string> FilterFileOptions(const std::string& filter) {
    std::vector<std::string> names;
    const AVFilter* f = avfilter_get_by_name(filter.c_str());
    const std::vector<const AVOption*> fields = fileOptionsOf(f);
    if (fields.empty())
        return names;
    const AVClass* cls = f->priv_class;
    for (const AVOption* o = nullptr; (o = av_opt_next(&cls, o));) {
        if (o->type != AV_OPT_TYPE_STRING)
            continue;
        for (const AVOption* field : fields)
            if (field->offset == o->offset)
                names.push_back(o->name);
    }
    return names;
}

bool CheckFilterFiles(const std::string& graph, bool missingAllowed, std::string& err) {
    err.clear();
    std::vector<FilterText> filters;
    if (!splitGraph(graph, filters, err))
        return false;
    for (const FilterText& f : filters) {
        const AVFilter* filter = avfilter_get_by_name(f.name.c_str());
        const std::vector<const AVOption*> fields = fileOptionsOf(filter);
        if (fields.empty())
            continue;
        FilterOptions options(filter);
        if (!options.valid())
            continue;
        if (!options.apply(f.args)) {
            err = "cannot read the options '" + f.args + "' of the filter '" + f.name + "'";
            return false;
        }
        for (const AVOption* o : fields) {
            const std::string value = options.get(o->name);
            if (value.empty())
                continue;
            const std::string why = whyNotRegular(value, missingAllowed);
            if (!why.empty()) {
                err = "the filter '" + f.name + "' cannot read '" + value + "' (its option '" +
                      o->name + "'): " + why;
                return false;
            }
        }
    }
    return true;
}

std::vector<MovieSourceText> PlainMovieSources(const std::string& graph) {
    std::vector<MovieSourceText> found;
    std::vector<FilterText> filters;
    std::string err;
    if (!splitGraph(graph, filters, err))
        return found;
    const AVFilter* movie = avfilter_get_by_name("movie");
    for (const FilterText& f : filters) {
        if (f.name != "movie" || !f.hasArgs || !movie)
            continue;
        FilterOptions options(movie);
        if (!options.valid() || !options.apply(f.args))
            continue;
        const std::string fileName = options.get("filename");
        bool plain = !fileName.empty();
        const AVClass* cls = movie->priv_class;
        for (const AVOption* o = nullptr; plain && (o = av_opt_next(&cls, o));) {
            if (o->type != AV_OPT_TYPE_CONST && strcmp(o->name, "filename") != 0)
                plain = options.isDefault(o->name);
        }
        if (plain)
            found.push_back({f.begin, f.argsEnd, fileName});
    }
    return found;
}

} // namespace mc::engine
