#include "engine/core/sqltext/lexer.h"

#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/sqltext/sql_params.h"

namespace vrd {

// One pass over the text, character by character.
//
// Invariants while scanning:
//  - line/column are those of s[i] (a line feed starts a new line, a carriage
//    return takes no column, any other character one column);
//  - at most one token is open (a word, a number or a lone dot); every other
//    token is finished the moment it begins;
//  - comments are taken out of the character stream only, so a token that a
//    comment follows directly stays open and continues after the comment;
//  - a command exists only once it has a token: empty commands vanish.
class LexerScanner {
public:
    LexerScanner(TVRDLexer& lexer) : lx_(lexer), s_(lexer.sqlText_) {}

    void Run() {
        const size_t n = s_.size();
        while (i_ < n) {
            const char c = s_[i_];
            const char next = At(i_ + 1);
            if (c == ';') {
                EndCommand();
                Step();
            } else if (c == '-' && next == '-') {
                SkipLineComment();
            } else if (c == '/' && next == '*') {
                SkipBlockComment();
            } else if (IsWhiteSpace(c)) {
                if (open_) Finish();
                Step();
            } else if (!open_ || StartsToken(c)) {
                if (open_) Finish();
                Begin();
            } else {
                Append(c);
                Step();
            }
        }
        EndCommand();
    }

private:
    struct Position {
        int32_t line = 0;
        int32_t column = 0;
    };

    static bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // The character at k; a blank past the end of the text.
    char At(size_t k) const { return k < s_.size() ? s_[k] : ' '; }

    // Consumes s[i], keeping line and column current.
    void Step() {
        const char c = s_[i_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if (c != '\r') {
            ++column_;
        }
    }

    void SkipLineComment() {
        // The rest of the line goes, line feed included; counting restarts on
        // the next line whether or not there is one.
        const size_t lf = s_.find('\n', i_);
        i_ = lf == std::string::npos ? s_.size() : lf + 1;
        ++line_;
        column_ = 1;
    }

    void SkipBlockComment() {
        Step();
        Step();
        while (i_ < s_.size()) {
            if (s_[i_] == '*' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                Step();
                Step();
                return;
            }
            Step();
        }
        // An unclosed block comment simply runs to the end of the text.
    }

    bool StartsToken(char c) const {
        if (std::strchr("><=(),/*:?|", c) != nullptr) return true;
        const TTokenType type = token_.TokenType;
        if (c == '.' && type != tktInt) return true;
        if (type == tktDot && !IsDigit(c) && c != ' ') return true;
        if (c == '+' || c == '-') {
            if (type == tktString) return true;
            if (type == tktInt) {
                const char last = token_.Text.empty() ? '\0' : token_.Text.back();
                return last != 'E' && last != 'e';
            }
        }
        return false;
    }

    void Append(char c) {
        if (token_.TokenType == tktDot) {
            token_.TokenType = tktInt;  // ".5": the dot begins a number
        } else if (token_.TokenType == tktInt) {
            const bool numeric = IsDigit(c) || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
            if (!numeric)
                throw EVRDException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                                    {std::string(1, c), line_, column_});
        }
        token_.Text += c;
    }

    void Begin() {
        if (!commandOpen_) {
            lx_.commands_.emplace_back();
            commandOpen_ = true;
            depth_ = 0;
            unterminated_ = false;
        }
        const char c = s_[i_];
        const char next = At(i_ + 1);
        token_ = TToken{};
        token_.Line = line_;
        token_.Column = column_;

        const bool quotedParam = c == ':' && (next == '\'' || next == '"' || next == '[');
        if (quotedParam || c == '\'' || c == '"' || c == '[' || c == '`') {
            ScanQuoted(quotedParam);
            return;
        }

        token_.Text.assign(1, c);
        const Position here{line_, column_};
        Step();
        switch (c) {
            case '(':
                token_.TokenType = tktLeftParenthesis;
                ++depth_;
                lastOpen_ = here;
                Finish();
                return;
            case ')':
                token_.TokenType = tktRightParenthesis;
                --depth_;
                lastClose_ = here;
                Finish();
                return;
            case '.':
                token_.TokenType = tktDot;
                open_ = true;
                return;
            case ',':
                token_.TokenType = tktComma;
                Finish();
                return;
            default:
                break;
        }
        token_.TokenType = IsDigit(c) ? tktInt : tktString;
        open_ = true;
        switch (c) {
            case '-':
            case '+':
            case '*':
            case '/':
            case '=':
                Finish();
                break;
            case '|':
                TakeIf(next == '|');
                break;
            case '<':
                TakeIf(next == '=' || next == '>');
                break;
            case '>':
                TakeIf(next == '=');
                break;
            default:
                break;
        }
    }

    // The two-character operators: take the second character when it fits;
    // the operator is finished either way.
    void TakeIf(bool take) {
        if (take && i_ < s_.size()) {
            token_.Text += s_[i_];
            Step();
        }
        Finish();
    }

    void ScanQuoted(bool quotedParam) {
        lastQuoted_ = Position{line_, column_};
        if (quotedParam) {
            token_.Text = ":";
            Step();
        }
        const char opener = s_[i_];
        const char closer = opener == '[' ? ']' : opener;
        Step();
        if (quotedParam || opener == '`')
            token_.TokenType = tktString;
        else if (opener == '[')
            token_.TokenType = tktBracketedString;
        else
            token_.TokenType = tktQuotedString;

        bool terminated = false;
        while (i_ < s_.size()) {
            const char ch = s_[i_];
            if (opener == '`' && ch == '\\') {
                Step();
                if (i_ < s_.size()) {
                    token_.Text += s_[i_];
                    Step();
                }
                continue;
            }
            if (ch == closer) {
                Step();
                if (i_ < s_.size() && s_[i_] == closer) {
                    token_.Text += closer;  // doubled: one such character
                    Step();
                    continue;
                }
                terminated = true;
                break;
            }
            token_.Text += ch;
            Step();
        }
        if (!terminated) unterminated_ = true;
        open_ = true;
        // A name in brackets or back quotes is never a keyword to the parsers,
        // even when its text is one.
        Finish(!quotedParam && (opener == '[' || opener == '`'));
    }

    void Finish(bool noWordNumber = false) {
        open_ = false;
        TToken& t = token_;
        if (t.TokenType == tktInt) {
            if (t.Text.find_first_of(".Ee") != std::string::npos) t.TokenType = tktFloat;
        } else if (t.TokenType == tktString) {
            // A back-quoted name is a name whatever its text: `:a` is no mark.
            const bool mark = !noWordNumber && !t.Text.empty() && (t.Text[0] == ':' || t.Text[0] == '?');
            if (!lx_.noParams_ && mark) {
                BindParameter(t);
            } else {
                const int32_t n = FindReservedWord(t.Text);
                if (n > 0) {
                    t.TokenType = tktReservedWord;
                    t.ReservedWordNo = static_cast<int16_t>(n);
                }
            }
        }
        if (noWordNumber) t.ReservedWordNo = kNoReservedWord;
        lx_.commands_.back().Tokens.push_back(std::move(t));
        t = TToken{};
    }

    void BindParameter(TToken& t) {
        std::string name;
        std::shared_ptr<TVRDVariant> value;
        int32_t position = -1;
        if (t.Text[0] == ':') {
            name = t.Text.substr(1);
            value = CopyNamedParamValue(lx_.params_, name);
        } else {
            position = questionCount_;
            value = CopyParamValueAt(lx_.params_, questionCount_);
            ++questionCount_;
            name = "Param" + std::to_string(questionCount_);
        }
        if (!value) throw EVRDException(30358, "Value for parameter '%s' not found", {name});
        lx_.marks_.push_back({value, position < 0 ? name : std::string(), position});
        t.TokenType = tktParameter;
        t.Text = std::move(name);
        t.ParamValue = std::move(value);
    }

    void EndCommand() {
        if (open_) Finish();
        if (!commandOpen_) return;
        commandOpen_ = false;
        if (depth_ > 0)
            throw EVRDException(30059, "Missing symbol ')' at line %d, column %d", {lastOpen_.line, lastOpen_.column});
        if (depth_ < 0)
            throw EVRDException(30060, "Unexpected symbol ')' found at line %d, column %d",
                                {lastClose_.line, lastClose_.column});
        if (unterminated_)
            throw EVRDException(30061, "Unterminated string at line %d, column %d",
                                {lastQuoted_.line, lastQuoted_.column});
    }

    TVRDLexer& lx_;
    const std::string& s_;
    size_t i_ = 0;
    int32_t line_ = 1;
    int32_t column_ = 1;
    bool open_ = false;
    TToken token_;
    bool commandOpen_ = false;
    int32_t depth_ = 0;
    int32_t questionCount_ = 0;  // over the whole text, not per command
    bool unterminated_ = false;
    Position lastOpen_;
    Position lastClose_;
    Position lastQuoted_;
};

TVRDLexer::TVRDLexer(std::string sqlText, bool noParams, const TVRDSQLParams* params)
    : sqlText_(std::move(sqlText)), params_(params), noParams_(noParams) {
    LexerScanner(*this).Run();
}

TVRDLexer::~TVRDLexer() = default;

TSQLCommand* TVRDLexer::Current() {
    if (currentCommandNo_ < 0 || currentCommandNo_ >= CommandCount()) return nullptr;
    return &commands_[static_cast<size_t>(currentCommandNo_)];
}

const TSQLCommand* TVRDLexer::Current() const {
    if (currentCommandNo_ < 0 || currentCommandNo_ >= CommandCount()) return nullptr;
    return &commands_[static_cast<size_t>(currentCommandNo_)];
}

bool TVRDLexer::RebindParams(const TVRDSQLParams* params) {
    if (!FindParamValues(params)) return false;
    WriteParamValues();
    return true;
}

bool TVRDLexer::FindParamValues(const TVRDSQLParams* params) {
    auto valueOf = [params](const TParamMark& mark) -> const TVRDVariant* {
        if (params == nullptr) return nullptr;
        if (mark.Position >= 0) return mark.Position < params->GetCount() ? params->GetParam(mark.Position) : nullptr;
        return params->FindParam(mark.Name);
    };
    // Each value looked up once: all are found before any is written. The
    // same list unchanged since the last call (every run of a prepared
    // query) holds them where they were found.
    std::vector<const TVRDVariant*>& values = reboundValues_;
    const bool known = params != nullptr && params == reboundFrom_ && params->Version() == reboundVersion_ &&
                       values.size() == marks_.size();
    if (!known) {
        // Values found before and not written may be of a list gone since:
        // the ones found now take their place.
        valuesPending_ = false;
        reboundFrom_ = nullptr;
        values.clear();
        for (const TParamMark& mark : marks_) {
            const TVRDVariant* value = valueOf(mark);
            if (value == nullptr) return false;
            values.push_back(value);
        }
        reboundFrom_ = params;
        reboundVersion_ = params != nullptr ? params->Version() : 0;
    }
    valuesPending_ = true;
    return true;
}

void TVRDLexer::WriteParamValues() {
    if (!valuesPending_) return;
    valuesPending_ = false;
    for (size_t i = 0; i < marks_.size(); ++i) marks_[i].Value->Assign(*reboundValues_[i], true);
}

int32_t TVRDLexer::MarkOf(const TVRDVariant* tokenValue) const {
    for (size_t i = 0; i < marks_.size(); ++i)
        if (tokenValue != nullptr && marks_[i].Value.get() == tokenValue) return static_cast<int32_t>(i);
    return -1;
}

const TVRDVariant* TVRDLexer::ParamValueOf(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= marks_.size()) return nullptr;
    if (valuesPending_ && reboundValues_.size() == marks_.size()) return reboundValues_[static_cast<size_t>(n)];
    return marks_[static_cast<size_t>(n)].Value.get();
}

void TVRDLexer::Rewind() {
    currentCommandNo_ = -1;
    for (TSQLCommand& command : commands_) command.CurrentTokenNo = 0;
    subqueries_.clear();
}

bool TVRDLexer::NextCommand() {
    if (currentCommandNo_ + 1 >= CommandCount()) return false;
    ++currentCommandNo_;
    return true;
}

bool TVRDLexer::SetCurrentCommandNo(int32_t n) {
    if (n < 0 || n >= CommandCount()) return false;
    currentCommandNo_ = n;
    return true;
}

bool TVRDLexer::TokenAt(int32_t n, TToken& token) const {
    const TSQLCommand* cmd = Current();
    if (cmd == nullptr || n < 0 || n >= cmd->TokenCount()) {
        token = TToken{};
        // Past the end a message about the missing token points at where
        // the command stops: the position of its last token.
        if (cmd != nullptr && n >= cmd->TokenCount() && !cmd->Tokens.empty()) {
            token.Line = cmd->Tokens.back().Line;
            token.Column = cmd->Tokens.back().Column;
        }
        return false;
    }
    token = cmd->Tokens[static_cast<size_t>(n)];
    return true;
}

bool TVRDLexer::GetCurrentToken(TToken& token) const { return TokenAt(GetCurrentTokenNo(), token); }

bool TVRDLexer::LookNextToken(TToken& token) const {
    const int32_t n = GetCurrentTokenNo();
    return TokenAt(n < INT32_MAX ? n + 1 : n, token);
}

bool TVRDLexer::GetNextToken(TToken& token) {
    const bool found = LookNextToken(token);
    if (TSQLCommand* cmd = Current(); cmd != nullptr && cmd->CurrentTokenNo < INT32_MAX) ++cmd->CurrentTokenNo;
    return found;
}

int32_t TVRDLexer::GetCurrentTokenNo() const {
    const TSQLCommand* cmd = Current();
    return cmd == nullptr ? 0 : cmd->CurrentTokenNo;
}

bool TVRDLexer::SetCurrentTokenNo(int32_t n) {
    TSQLCommand* cmd = Current();
    if (cmd == nullptr) return false;
    cmd->CurrentTokenNo = n;
    return n >= 0 && n < cmd->TokenCount();
}

bool TVRDLexer::GoToToken(int32_t n, TToken& token) {
    SetCurrentTokenNo(n);
    return GetCurrentToken(token);
}

void TVRDLexer::AddCommand() {
    commands_.emplace_back();
    currentCommandNo_ = CommandCount() - 1;
}

void TVRDLexer::AddToken(const TToken& token) {
    if (Current() == nullptr) AddCommand();
    TSQLCommand* cmd = Current();
    cmd->Tokens.push_back(token);
    cmd->CurrentTokenNo = cmd->TokenCount() - 1;
}

bool IsReservedWord(const TToken& token, int32_t n) {
    return token.TokenType == tktReservedWord && (token.ReservedWordNo == n || n == kNoReservedWord);
}

}  // namespace vrd
