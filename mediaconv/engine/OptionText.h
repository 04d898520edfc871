#pragma once
// Splitting of an option text into arguments, by the rules of the Microsoft C run-time command
// line, which the option texts of this program follow.

#include <string>
#include <vector>

namespace mc::engine {

/// Splits `text` into arguments:
///  - blanks, tabs, carriage returns and line feeds outside double quotes separate arguments
///    (several count as one); inside a quoted part they belong to the argument;
///  - a double quote starts or ends a quoted part; blanks inside it belong to the argument, and
///    "" in an argument ("a""b", "") gives an empty or joined argument;
///  - inside a quoted part two double quotes in a row give one literal double quote;
///  - backslashes are literal unless they precede a double quote: then 2n backslashes give n
///    backslashes and the quote acts as above, 2n+1 backslashes give n backslashes and a literal
///    double quote.
/// An unterminated quote runs to the end of the text. Never fails.
std::vector<std::string> SplitOptionText(const std::string& text);

/// The reverse for one argument: quotes `arg` so that SplitOptionText gives it back unchanged
/// (no quotes when it needs none).
std::string QuoteOptionArgument(const std::string& arg);

} // namespace mc::engine
