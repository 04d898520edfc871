#include "OptionText.h"

namespace mc::engine {

namespace {

// Characters that separate arguments outside quotes. Carriage returns and line feeds count as
// blanks: a preset edited on Windows ends its option texts with "\r\n".
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::vector<std::string> SplitOptionText(const std::string& text) {
    std::vector<std::string> args;
    const size_t n = text.size();
    size_t i = 0;
    for (;;) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool inQuotes = false;
        while (i < n) {
            const char c = text[i];
            if (!inQuotes && isBlank(c))
                break;
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the code below.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (inQuotes && i + 1 < n && text[i + 1] == '"') {
                    // "" inside quotes: a literal quote, the quoted part goes on.
                    arg += '"';
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteOptionArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\r\n\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += c;
        }
        slashes = 0;
    }
    out.append(slashes * 2, '\\'); // before the closing quote
    out += '"';
    return out;
}

} // namespace mc::engine
