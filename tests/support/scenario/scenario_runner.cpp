/*
 * Runs a line-based script against one or more simulated desks of the hotel application and writes
 * a transcript. RunText splits each line into tokens and Step dispatches on the first one; most
 * steps act on the current desk, and Expect compares its state with a wanted value. A step ends
 * the script by throwing Usage or Failed, which RunText turns into exit codes 2 and 1. Failures
 * met inside application callbacks are collected in dialogFailures_ instead and raised once the
 * step has returned. The clock and the fake web server are made on demand and shared by the desks.
 */
#include "tests/support/scenario/scenario_runner.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/admin/downloads.h"
#include "app/admin/network_window.h"
#include "app/services/settings.h"
#include "app/model/calls_consumption.h"
#include "app/services/web.h"
#include "app/model/hotel_model.h"
#include "app/model/room_board.h"
#include "app/model/stay_items.h"
#include "app/model/stock.h"
#include "app/model/value_editor.h"
#include "app/shell/app_context.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"
#include "tests/support/app/headless_window.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/net/fake_https_server.h"
#include "tests/support/temp_dir.h"

namespace quarvel::scenario {

namespace {

// A line that did not hold (exit 1) and a line that cannot be run (exit 2).
struct Failed {
    std::string why;
};
struct Usage {
    std::string why;
};

// Splits on blanks and tabs. A quoted token keeps its blanks and loses its quotes, so `set T F "a
// b"` gives four tokens and "" gives an empty one. A quote counts only at the start of a token:
// a"b stays as it is.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string token;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            // RunText and include split a line before any step calls Rest on it, so Rest can count
            // on every quoted token being closed.
            if (end == std::string::npos) throw Usage{"unclosed quote"};
            token = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') token += line[i++];
        }
        out.push_back(token);
    }
    return out;
}

// The text of the line after its first n tokens, without surrounding quotes.
std::string Rest(const std::string& line, size_t n) {
    size_t i = 0;
    // Skips tokens by the same rules as Tokens, so n means the same in both. It works on the raw
    // line because the tokens no longer hold the original spacing and quotes.
    for (size_t k = 0; k < n; ++k) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '"') {
            i = line.find('"', i + 1) + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        }
    }
    std::string rest = line.substr(std::min(i, line.size()));
    const size_t first = rest.find_first_not_of(" \t");
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
    // Only one outer pair comes off, after trimming, so blanks inside the quotes survive. A
    // missing value and "" both end as the empty string.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return rest;
}

// The counts include the verb itself: Arity(t, 2, 3) allows one or two arguments. The list must
// not be empty, since the message reads t[0].
void Arity(const std::vector<std::string>& t, size_t least, size_t most) {
    if (t.size() < least || t.size() > most) throw Usage{"wrong number of arguments for " + t[0]};
}

// The first text is read as UTF-8 and the second as Latin-1, so the literal passed as b should
// stay plain ASCII.
bool SameText(const std::string& a, const char* b) {
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The message carries only the value found; the wanted one is already in the script line that
// RunText prints with the failure.
void Check(bool held, const std::string& got) {
    if (!held) throw Failed{"got " + got};
}

// Delivers the events posted to objects of this thread, then whatever else is pending, so that
// queued work is done before the next step looks at the result.
void RunQueued() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The field of the board row of a room (by its name); the row stays
// selected.
std::string BoardValue(model::RoomBoard& board, const std::string& room, const std::string& field) {
    // Locate gets no options here, so the room's name is not matched with loCaseInsensitive as in
    // the locate step. An inactive board fails in the same way as an unknown room.
    vrd::TVRDTable& m = board.MQryTBRecep();
    if (!m.Active() || !m.Locate("APA_APARTAMENTO", vrd::rtl::TVariant::String(ToEngine(QString::fromStdString(room))), 0))
        throw Failed{"the board has no room " + room};
    return FromEngine(m.FieldByName(field).AsString()).toStdString();
}

}  // namespace

// Audit lines of the hotel model straight into the log table, as the
// logged-in user "Cenário".
class ScenarioAudit : public model::AuditLog {
public:
    explicit ScenarioAudit(TDM*& dm) : dm_(dm) {}
    bool LoggedIn() const override { return true; }
    QString UserName() const override { return QStringLiteral("Cenário"); }
    QString UserLogin() const override { return QStringLiteral("cenario"); }
    void AddLogEntry(const QString& text, int level) override {
        // The text is cut to 250 characters, and the date is stored as fourteen digits, such as
        // 20240305140709 for 5 March 2024, 14:07:09. The statement goes through Qry3, which the
        // sql and sqlfile steps use too.
        dm_->ProcessaSQL(dm_->Qry3(), QStringLiteral("INSERT INTO ACLOG (IDUSER, MSG, DATA, NIVEL) VALUES (1, :m, :d, :n)"),
                         true,
                         {{QStringLiteral("m"), text.left(250)},
                          {QStringLiteral("d"), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))},
                          {QStringLiteral("n"), level}});
    }

private:
    // A reference to the desk's pointer, not a copy of it: the pointer is still null when the
    // audit is built, and OpenDesk fills it in once the context has started. No entry may be added
    // before that.
    TDM*& dm_;
};

// The publisher's fake web server: its throwaway certificate, the files it
// will serve and, once a file is signed, the key pair drawn for the run.
struct Runner::Publisher {
    // Declared ahead of identity, which is given a path inside this folder, so the folder exists
    // first and goes last.
    vrd::test::TempDir dir;
    vrd::test::TlsIdentity identity{dir.File("ca.pem")};
    std::map<std::string, vrd::test::HttpAnswer> files;
    std::unique_ptr<vrd::test::FakeHttpsServer> server;
    bool keys = false;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES] = {};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES] = {};

    // Draws the pair once and does nothing on later calls. All files signed in a run therefore
    // share one key, the one whose public half the web start step writes to the settings.
    void DrawKeys() {
        if (keys) return;
        if (sodium_init() < 0) throw Failed{"libsodium did not start"};
        crypto_sign_keypair(publicKey, secretKey);
        keys = true;
    }
    std::string Sign(const std::string& data) {
        DrawKeys();
        unsigned char signature[crypto_sign_BYTES];
        // Makes a detached signature, which holds the raw signature bytes without the data. Its
        // length is fixed by crypto_sign_BYTES, so the length output is passed as null.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             secretKey);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }
    // sodium_memzero is not optimised away, as a plain memset on memory about to be released may
    // be.
    ~Publisher() { sodium_memzero(secretKey, sizeof secretKey); }
};

// For as long as this object lives, the program's clock reads the value in now. The time stands
// still until a later clock step stores another one.
struct Runner::Clock {
    explicit Clock(double at) : now(at), scoped([this] { return now.load(); }) {}
    // Declared before scoped, whose callback reads it, so it is ready when the replacement starts
    // and still there when it ends. It is atomic because threads other than the script's may ask
    // for the time.
    std::atomic<double> now;
    vrd::rtl::ScopedClock scoped;
};

// One desk: its context and a headless main window that exists, has no
// dialog open unless the script opens one, and keeps what the notices did
// to the board.
struct Runner::Desk {
    explicit Desk(std::string deskName) : name(std::move(deskName)) {}
    ~Desk() {
        // The context is still null when building it threw in OpenDesk; there is nothing to take
        // down then.
        if (context == nullptr) return;
        if (TDM* dm = context->DM()) {
            // Notices go off and the workers are joined while the data module and the window still
            // exist, so no background pass runs into the teardown below.
            dm->SetAvisaRede(false);
            dm->Rede().JoinWorkers();
        }
        // The window is detached before the context ends, so the context's own clean-up no longer
        // finds it.
        context->SetNetworkWindow(nullptr);
        context->Svc().SetMainWindow(nullptr);
        context.reset();
    }

    TDM& DM() { return *context->DM(); }

    std::string name;
    // Settings, dialogs and screen are handed to the context when it is built, so they have to
    // outlive it; the destructor ends the context while all the members are still there.
    IniFile settings{paths::SettingsFile(), 0600};
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    vrd::test::HeadlessWindow window;
    std::unique_ptr<AppContext> context;
    // How many lines of the dialog transcript ShowDialogs has already printed; it goes on from
    // this index.
    size_t dialogsShown = 0;
    // Null until OpenDesk has started the context. The audit below holds a reference to this very
    // pointer.
    TDM* dm = nullptr;
    ScenarioAudit audit{dm};
    // The answers of the next pickers, in order (a code, or none).
    std::deque<std::pair<model::PickKind, std::optional<QString>>> picks;
    // The value editors of the record dialogs, without windows.
    std::vector<std::unique_ptr<model::ValueEditor>> editors;
};

Runner::Runner(std::ostream& out) : out_(out) {}

Runner::~Runner() {
    // The desks go first, while the server they may still be talking to is up.
    CloseDesks();
    publisher_.reset();
}

void Runner::CloseDesks() {
    // Contexts end in the reverse order they were made.
    while (!desks_.empty()) desks_.pop_back();
    // It points into a desk that has just been destroyed, so it must not be left set.
    current_ = nullptr;
}

int Runner::RunFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        out_ << "usage: cannot read " << path << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const size_t slash = path.find_last_of('/');
    // The folder is the base for the files named by web file, sqlfile and include. "tests/a/x.txt"
    // gives "tests/a", a bare "x.txt" gives ".", and "/x.txt" gives an empty string, which still
    // works because a slash is added before each name.
    folder_ = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return RunText(text.str());
}

// Returns 0 when each line held, 1 when a step failed or raised, and 2 when the script itself is
// wrong. It stops at the first problem.
int Runner::RunText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    try {
        while (std::getline(lines, line)) {
            // Blank lines and comments are counted too, so the number printed matches the line in
            // the script file.
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::vector<std::string> t = Tokens(line);
            if (t.empty() || t[0][0] == '#') continue;
            out_ << number << ": " << line << "\n";
            Step(t, line);
            // Dialog lines are printed before the failures are raised, so the transcript shows
            // what the dialogs did ahead of the message that ends the run.
            ShowDialogs();
            CheckDialogFailures();
        }
        // Answers left unused fail the script.
        number = 0;
        line = "(end of script)";
        for (auto& d : desks_) d->dialogs.Verify();
        CheckDialogFailures();
        CloseDesks();
        // Closing the desks can still set off callbacks that record a failure, which the check
        // before it could not have seen.
        CheckDialogFailures();
    } catch (const Usage& u) {
        // Usage and Failed have no base class, so the std::exception handler would not catch them
        // and each needs its own.
        out_ << "usage error at line " << number << ": " << u.why << "\n";
        return 2;
    } catch (const Failed& f) {
        out_ << "FAILED at line " << number << ": " << line << "\n  " << f.why << "\n";
        return 1;
    } catch (const std::exception& e) {
        out_ << "FAILED at line " << number << ": " << line << "\n  raised: " << e.what() << "\n";
        return 1;
    }
    out_ << "all lines held\n";
    return 0;
}

// Gives the desk that the last desk step chose. After leave there is none until another desk step,
// and the reference is good only until that desk is left.
Runner::Desk& Runner::Current() {
    if (current_ == nullptr) throw Usage{"no desk yet"};
    return *current_;
}

void Runner::ShowDialogs() {
    // Goes through all the desks, not just the current one, because a step on one desk may bring
    // up a dialog on another.
    for (auto& d : desks_) {
        const std::vector<std::string>& lines = d->dialogs.Transcript();
        for (; d->dialogsShown < lines.size(); ++d->dialogsShown)
            out_ << "  [" << d->name << "] " << lines[d->dialogsShown] << "\n";
    }
}

void Runner::CheckDialogFailures() {
    if (dialogFailures_.empty()) return;
    // Copied before the list is cleared, which would destroy the string front() refers to. Only
    // the first failure is reported, as later ones often follow from it.
    const std::string first = dialogFailures_.front();
    dialogFailures_.clear();
    throw Failed{first};
}

// Switches to the desk of that name if it is open, ignoring case, and otherwise builds and starts
// a new one. The optional third token sets the computer's identifier, and only on a new desk.
void Runner::OpenDesk(const std::vector<std::string>& t) {
    Arity(t, 2, 3);
    for (auto& d : desks_)
        if (SameText(d->name, t[1].c_str())) {
            current_ = d.get();
            return;
        }
    // The name becomes part of a table name in SQL text further down, so it is held to letters and
    // digits.
    for (char c : t[1])
        if (!std::isalnum(static_cast<unsigned char>(c))) throw Usage{"a desk name is letters and digits"};
    auto desk = std::make_unique<Desk>(t[1]);
    // The name is captured by value because the callback outlives the token list. It records the
    // failure instead of throwing, since it is called from inside application code.
    desk->dialogs.OnFailure = [this, name = t[1]](const std::string& m) {
        dialogFailures_.push_back("[" + name + "] " + m);
    };
    desk->context = std::make_unique<AppContext>(desk->settings, desk->dialogs, desk->screen, "Desk" + t[1]);
    // The callbacks below keep this reference. It stays good when desks_ grows, because the vector
    // moves the pointers and not the desks they own.
    Desk& d = *desk;
    desks_.push_back(std::move(desk));
    current_ = &d;
    // The desk is already in desks_ and current, so if starting it fails, CloseDesks still takes
    // it down with the others.
    d.context->Start();
    if (!d.context->DatabaseConnected()) throw Failed{"the desk did not open the database"};
    d.dm = d.context->DM();
    if (model::HotelModel* m = d.context->Model()) {
        m->SetAudit(&d.audit);
        // Answers a picker from the front of the queue, and only if the kind matches: with room
        // then guest queued, a guest picker that comes first counts as unexpected. It then returns
        // no choice, and RunText raises the recorded failure after the step.
        m->Pick = [this, &d](model::PickKind kind) -> std::optional<QString> {
            if (d.picks.empty() || d.picks.front().first != kind) {
                dialogFailures_.push_back("[" + d.name + "] an unexpected picker");
                return std::nullopt;
            }
            std::optional<QString> code = d.picks.front().second;
            d.picks.pop_front();
            out_ << "  [" << d.name << "] picker: " << (code ? code->toStdString() : std::string("none")) << "\n";
            return code;
        };
        // Makes one windowless editor for each place the model knows. The desk owns them, and
        // registering them by name is what lets the editor and type steps find them.
        for (const model::EditorPlace& place : model::EditorPlaces()) {
            d.editors.push_back(std::make_unique<model::ValueEditor>(QString::fromLatin1(place.name)));
            m->Editors().Register(*d.editors.back());
        }
    }
    d.context->Svc().SetMainWindow(&d.window);
    // The scenario's user holds every right.
    d.DM().Admin().Hooks.MenuCheck = [](const QString&) { return true; };
    d.context->SetNetworkWindow(&d.window);
    // The intervals set on this object are hours long, far beyond the length of a script, so a
    // pass comes from the poll step and not from a timer.
    DeskNetwork& net = d.DM().Rede();
    if (t.size() > 2) net.SetIdComputador(QString::fromStdString(t[2]));
    using std::chrono::duration_cast;
    using std::chrono::hours;
    using std::chrono::milliseconds;
    net.SetIntervals({duration_cast<milliseconds>(hours(3)), duration_cast<milliseconds>(hours(2)),
                      duration_cast<milliseconds>(hours(1))});
    // The room board, open for the notices: a table of the in-memory
    // database per desk (the hotel model's board loads with "board
    // reload", and its clean-up then runs).
    const std::string board = "BOARD_" + t[1];
    d.DM().ProcessaSQL(d.DM().StrucSQL(), QString::fromStdString("CREATE TABLE MEMORY " + board + " (N INTEGER)"),
                       true);
    auto* table = vrd::data::MakeComponent<vrd::TVRDTable>(&d.DM());
    table->SetName("MQryTBRecep");
    table->SetInMemory(true);
    table->SetTableName(board);
    table->Open();
    d.DM().MQryTBRecep = table;
    // Covers a desk opened after web start; WebStep does the same for the desks already open at
    // that moment.
    if (publisher_ != nullptr && publisher_->server != nullptr) FakeNetwork(d);
    out_ << "  desk " << t[1] << " is " << net.IdComputador().toStdString() << "\n";
}

// The desk's network probe sees an interface up (the publisher's server is
// on 127.0.0.1, whatever the machine has).
void Runner::FakeNetwork(Desk& d) {
    d.context->WebSvc().SetInterfaces([] { return std::vector<NetInterface>{{QStringLiteral("eth0"), true, false}}; });
}

// Any number of web file steps gather the files, then a single web start serves them and points
// the settings at the server.
void Runner::WebStep(const std::vector<std::string>& t) {
    if (t.size() < 2) throw Usage{"web file|start"};
    if (publisher_ == nullptr) publisher_ = std::make_unique<Publisher>();
    Publisher& p = *publisher_;
    if (t[1] == "file") {
        Arity(t, 5, 6);
        // The files and the public key are handed over once, when the server starts, so a file
        // added later would never be served.
        if (p.server != nullptr) throw Usage{"web file comes before web start"};
        std::ifstream in(folder_ + "/" + t[3], std::ios::binary);
        if (!in) throw Usage{"cannot read " + t[3]};
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The date the downloads compare with: the running program file's.
        const QDateTime program = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().toUTC();
        QDateTime modified;
        // With a program file dated 5 March 10:00 UTC, "newer" announces 6 March 10:00 and "same"
        // announces 5 March 10:00.
        if (t[4] == "newer")
            modified = program.addDays(1);
        else if (t[4] == "same")
            modified = program;
        else
            throw Usage{"web file NAME SOURCE newer|same [signed]"};
        vrd::test::HttpAnswer file;
        file.Body = bytes.str();
        // HTTP dates need English day and month names whatever the machine's language, hence the C
        // locale. The time was turned to UTC above, so the GMT suffix holds.
        file.Headers = "Last-Modified: " +
                       QLocale::c().toString(modified, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toStdString() +
                       " GMT\r\n";
        if (t.size() == 6) {
            if (t[5] != "signed") throw Usage{"web file NAME SOURCE newer|same [signed]"};
            vrd::test::HttpAnswer signature;
            signature.Body = p.Sign(file.Body);
            // The signature is served as a file of its own, under the signed file's name plus the
            // suffix.
            p.files["/" + t[2] + CryptMSG::kSignatureSuffix] = signature;
        }
        p.files["/" + t[2]] = file;
    } else if (t[1] == "start") {
        Arity(t, 2, 2);
        if (p.server != nullptr) throw Usage{"the web server runs already"};
        // Up for longer than any scenario may run.
        p.server = std::make_unique<vrd::test::FakeHttpsServer>(p.identity, std::vector<vrd::test::HttpAnswer>{},
                                                                3600 * 1000);
        // The publisher's site answers the internet probe.
        vrd::test::HttpAnswer site;
        site.Body = "Perdanova";
        p.server->ServeFile("/", site);
        for (const auto& [target, answer] : p.files) p.server->ServeFile(target, answer);
        const QString base = QString::fromStdString(p.server->Base());
        IniFile settings(paths::SettingsFile(), 0600);
        settings.WriteString(QStringLiteral("Web"), QStringLiteral("Site"), base);
        settings.WriteString(QStringLiteral("Web"), QStringLiteral("UpdateURL"), base);
        // The certificate is a throwaway one that no known authority has signed, so clients need
        // its CA file to accept the server.
        settings.WriteString(QStringLiteral("Web"), QStringLiteral("CAFile"), QString::fromStdString(p.identity.CaFile()));
        settings.WriteInteger(QStringLiteral("Web"), QStringLiteral("ConnectTimeout"), 10);
        settings.WriteInteger(QStringLiteral("Web"), QStringLiteral("TotalTimeout"), 60);
        // Without a signed file no key was drawn, and the setting is left as it was.
        if (p.keys)
            settings.WriteString(
                QStringLiteral("Web"), QStringLiteral("UpdatePublicKey"),
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p.publicKey), sizeof p.publicKey).toBase64()));
        for (auto& d : desks_) FakeNetwork(*d);
        out_ << "  serving " << p.files.size() << " file(s)\n";
    } else {
        throw Usage{"web file|start"};
    }
}

namespace {
// The actions of the calls and consumption lines (false: none of them).
bool RunLinesAction(model::HotelModel* m, const std::string& name) {
    // A missing model counts as "not one of these names", so the run step ends by reporting an
    // unknown action.
    if (m == nullptr) return false;
    model::CallsConsumption& lines = m->Lines();
    if (name == "NotLigSQL")
        lines.NotLigSQLExecute();
    else if (name == "NotBarSQL")
        lines.NotBarSQLExecute();
    else if (name == "NotCobrSQL")
        lines.NotCobrSQLExecute();
    else if (name == "SelCodActiveTable")
        lines.SelCodActiveTableExecute();
    else if (name == "SelProdEntr")
        lines.SelProdEntrExecute();
    else
        return false;
    return true;
}
}  // namespace

// The hotel model's actions a script runs; false for another name.
bool Runner::ModelAction(const std::string& name) {
    model::HotelModel* m = Current().context->Model();
    if (m == nullptr) return false;
    model::StayItems& items = m->Items();
    // Pairs each script name with the member function it calls, so another parameterless action of
    // StayItems needs only a new row. CalcEdit stands apart because it belongs to the editors.
    static const std::pair<const char*, void (model::StayItems::*)()> kItems[] = {
        {"CalcAcreDescProcess", &model::StayItems::CalcAcreDescProcess},
        {"CalcPagPendProcess", &model::StayItems::CalcPagPendProcess},
        {"CalcPagAdiantProcess", &model::StayItems::CalcPagAdiantProcess},
        {"NotAcreDescSQL", &model::StayItems::NotAcreDescSQL},
        {"NotPagPendSQL", &model::StayItems::NotPagPendSQL},
        {"NotPagAdiantSQL", &model::StayItems::NotPagAdiantSQL}};
    if (name == "CalcEdit") {
        m->Editors().CalcEdit();
        return true;
    }
    for (const auto& [action, run] : kItems)
        if (name == action) {
            (items.*run)();
            return true;
        }
    return false;
}

// Dispatches on the first token; verbs are compared exactly, case included. The raw line comes
// along because values running to its end are cut from it with Rest. Included scripts come back
// through here line by line.
void Runner::Step(const std::vector<std::string>& t, const std::string& line) {
    const std::string& verb = t[0];
    if (verb == "desk") {
        OpenDesk(t);
    } else if (verb == "leave") {
        Arity(t, 1, 1);
        Desk& d = Current();
        // The script is left without a current desk, even if others are open; it must name one
        // with desk before the next step that needs one.
        current_ = nullptr;
        for (auto it = desks_.begin(); it != desks_.end(); ++it)
            if (it->get() == &d) {
                desks_.erase(it);
                // The erase has made the iterator invalid and ended the desk d refers to, so the
                // loop must stop here.
                break;
            }
    } else if (verb == "setting") {
        // The value is the rest of the line, so it may hold blanks without quotes. No desk is
        // needed, which lets a script prepare the settings before its first desk opens.
        if (t.size() < 4) throw Usage{"setting wants a section, a key and a value"};
        IniFile(paths::SettingsFile(), 0600)
            .WriteString(QString::fromStdString(t[1]), QString::fromStdString(t[2]), QString::fromStdString(Rest(line, 3)));
    } else if (verb == "sqlfile") {
        Arity(t, 2, 2);
        std::ifstream in(folder_ + "/" + t[1]);
        if (!in) throw Usage{"cannot read " + t[1]};
        Desk& d = Current();
        // Gathers lines until one ends in a semicolon, then runs them as one statement: "INSERT
        // INTO A" and "VALUES (1);" become "INSERT INTO A VALUES (1); ". A semicolon in the middle
        // of a line does not end the statement.
        std::string statement;
        for (std::string part; std::getline(in, part);) {
            const size_t first = part.find_first_not_of(" \t\r");
            // Only lines that begin with "--" are dropped as comments; one after some SQL stays in
            // the statement.
            if (first == std::string::npos || part.compare(first, 2, "--") == 0) continue;
            while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.pop_back();
            statement += part + " ";
            if (part.back() != ';') continue;
            if (!d.DM().RunSQL(d.DM().Qry3(), QString::fromStdString(statement), true))
                throw Failed{"refused: " + statement};
            statement.clear();
        }
    } else if (verb == "include") {
        // The steps of a shared script (relative to the scenario's folder).
        Arity(t, 2, 2);
        // The folder is that of the script being run, also for an include within an included file.
        // A failure inside is reported under the number of the outer include line; the "  > "
        // lines show how far it got.
        std::ifstream in(folder_ + "/" + t[1]);
        if (!in) throw Usage{"cannot read " + t[1]};
        for (std::string part; std::getline(in, part);) {
            if (!part.empty() && part.back() == '\r') part.pop_back();
            const std::vector<std::string> steps = Tokens(part);
            if (steps.empty() || steps[0][0] == '#') continue;
            out_ << "  > " << part << "\n";
            Step(steps, part);
            ShowDialogs();
            CheckDialogFailures();
        }
    } else if (verb == "period") {
        Arity(t, 2, 2);
        model::HotelModel* m = Current().context->Model();
        if (m == nullptr) throw Failed{"the desk has no hotel model"};
        if (t[1] == "open") {
            m->OpenMDateTime();
        } else if (t[1] == "confirm") {
            // A period that is not posted is only noted in the transcript. The script has to check
            // for it if it matters.
            out_ << (m->PostMDateTime() ? "  posted\n" : "  not posted: the end is back at the start\n");
        } else if (t[1] == "close") {
            m->CloseMDateTime();
            // Leaves early, because the fields printed below are read from the record that has
            // just been closed.
            return;
        } else {
            throw Usage{"period open|confirm|close"};
        }
        vrd::TVRDTable& r = m->MDateTime();
        auto text = [&](const char* f) { return FromEngine(r.FieldByName(f).AsString()).toStdString(); };
        out_ << "  " << text("DataInicial") << " " << text("HoraInicial") << " - " << text("DataFinal") << " "
             << text("HoraFinal") << "\n";
    } else if (verb == "operestoq") {
        // The stock movement of the current line of the dataset TBBar.
        Arity(t, 2, 2);
        model::HotelModel* m = Current().context->Model();
        if (m == nullptr) throw Failed{"the desk has no hotel model"};
        auto* bar = dynamic_cast<vrd::data::TDataSet*>(Current().DM().FindComponent("TBBar"));
        // The data module's TBBar, such as one made by an open step, comes first. The cast gives
        // null both when there is no such component and when it is not a dataset; the model's own
        // lines are used then.
        if (bar == nullptr) bar = &m->Lines().TBBar();
        m->Products().TBBar = bar;
        m->Products().OperEstoq(QString::fromStdString(t[1]));
    } else if (verb == "clock") {
        Arity(t, 3, 3);
        const QString text = QString::fromStdString(t[1] + " " + t[2]);
        // Tries the form with seconds first: "05/03/2024 14:07" does not fit it and is read by the
        // shorter form, with the seconds at 0. In these patterns MM is the month and mm the
        // minutes.
        QDateTime at = QDateTime::fromString(text, "dd/MM/yyyy hh:mm:ss");
        if (!at.isValid()) at = QDateTime::fromString(text, "dd/MM/yyyy hh:mm");
        if (!at.isValid()) throw Usage{"clock wants dd/mm/yyyy hh:nn[:ss]"};
        const double value = vrd::rtl::EncodeDateTime(
            static_cast<uint16_t>(at.date().year()), static_cast<uint16_t>(at.date().month()),
            static_cast<uint16_t>(at.date().day()), static_cast<uint16_t>(at.time().hour()),
            static_cast<uint16_t>(at.time().minute()), static_cast<uint16_t>(at.time().second()), 0);
        // The first clock step puts the replacement clock in place; later ones only change the
        // time it tells, so the real time never shows through in between.
        if (clock_ == nullptr)
            clock_ = std::make_unique<Clock>(value);
        else
            clock_->now = value;
    } else if (verb == "sql") {
        if (t.size() < 2) throw Usage{"sql wants a statement"};
        Desk& d = Current();
        QString sql = QString::fromStdString(Rest(line, 1));
        // {draft} stands for the model's current draft key, which a script cannot know in advance.
        if (model::HotelModel* m = d.context->Model()) sql.replace(QStringLiteral("{draft}"), m->DraftKey());
        d.DM().ProcessaSQL(d.DM().Qry3(), sql, true);
    } else if (verb == "open" || verb == "append" || verb == "edit" || verb == "post" || verb == "cancel" ||
               verb == "delete" || verb == "close" || verb == "set" || verb == "locate") {
        DataSetStep(t, line);
    } else if (verb == "run") {
        Arity(t, 2, 2);
        // The names handled here are tried first, then the line actions, then the other model
        // actions. Both helpers return false for a name they do not know, and only after both have
        // done so is the action unknown.
        TDM& dm = Current().DM();
        if (t[1] == "RedeGravaDados")
            dm.RedeGravaDados();
        else if (t[1] == "RedeAtualizaDados")
            dm.RedeAtualizaDados();
        else if (t[1] == "FecharAgora")
            dm.Rede().EnviaRedeMSG(QString(), QLatin1String(kFecharAgora));
        else if (t[1] == "GetDBConnectionsCount")
            out_ << "  = " << dm.Rede().GetDBConnectionsCount() << "\n";
        else if (t[1] == "AtualizarSistema")
            Current().context->Updates()->MenuAtualizarSistemaExecute();
        else if (t[1] == "ExcluirDownloads")
            Current().context->Updates()->ExcluirDownloadsExecute();
        else if (!RunLinesAction(Current().context->Model(), t[1]) && !ModelAction(t[1]))
            throw Usage{"unknown action " + t[1]};
    } else if (verb == "answer" && t.size() == 4 && SameText(t[1], "option")) {
        // Answers are queued ahead of time: this step has to stand before the one that opens the
        // dialog.
        vrd::test::DialogAnswer a;
        a.Kind = vrd::test::DialogKind::GroupBox;
        a.Match = QString::fromStdString(t[2]);
        // toInt returns 0 for text that is no number, and 0 is also a valid index, so only this
        // flag tells the two apart.
        bool number = false;
        a.Index = QString::fromStdString(t[3]).toInt(&number);
        if (!number) throw Usage{"answer option \"fragment\" N"};
        Current().dialogs.Expect(a);
    } else if (verb == "web") {
        WebStep(t);
    } else if (verb == "editor" || verb == "type") {
        Arity(t, 2, 3);
        model::HotelModel* m = Current().context->Model();
        if (m == nullptr) throw Failed{"the desk has no hotel model"};
        model::ValueEditor* e = m->Editors().ByName(QString::fromStdString(t[1]));
        if (e == nullptr) throw Usage{"no value editor " + t[1]};
        if (verb == "editor") {
            const std::string state = e->ReadOnly() ? "read-only" : "editable";
            out_ << "  = " << state << (e->Colour() == model::EditorColour::InactiveCaption ? " (muted)" : "") << "\n";
            // Only the read-only or editable state is compared; "(muted)" is printed but takes no
            // part in the check.
            if (t.size() == 3) Check(state == t[2], state);
        } else {
            if (t.size() != 3) throw Usage{"type NAME VALUE"};
            int64_t value = 0;
            if (!vrd::rtl::TextToCurr(t[2], value)) throw Usage{"type wants an amount"};
            if (!m->Editors().Type(*e, value)) throw Failed{"the editor " + t[1] + " took nothing"};
        }
    } else if (verb == "answer") {
        Arity(t, 4, 4);
        if (!SameText(t[1], "message")) throw Usage{"answer knows message and option dialogs"};
        vrd::test::DialogAnswer a;
        a.Kind = vrd::test::DialogKind::Message;
        a.Match = QString::fromStdString(t[2]);
        if (SameText(t[3], "OK"))
            a.Result = kAnswerOK;
        else if (SameText(t[3], "Yes"))
            a.Result = kAnswerYes;
        else if (SameText(t[3], "No"))
            a.Result = kAnswerNo;
        else if (SameText(t[3], "Retry"))
            a.Result = kAnswerRetry;
        else
            throw Usage{"unknown button " + t[3]};
        Current().dialogs.Expect(a);
    } else if (verb == "dialog") {
        Arity(t, 2, 2);
        if (t[1] != "open" && t[1] != "close") throw Usage{"dialog open|close"};
        Current().window.dialogOpen = t[1] == "open";
    } else if (verb == "notices") {
        Arity(t, 2, 2);
        if (t[1] != "on" && t[1] != "off") throw Usage{"notices on|off"};
        Current().DM().SetAvisaRede(t[1] == "on");
    } else if (verb == "poll") {
        Arity(t, 1, 1);
        Desk& d = Current();
        if (!d.DM().Rede().PollNow()) throw Failed{"no poller runs on this desk"};
        // What the pass queued for this thread has to run before the timer flag is looked at,
        // since that work may be what starts the timer.
        RunQueued();
        // The board timer the pass started fires.
        if (d.window.timerActive) {
            // Cleared before the reload, so a timer that the reload itself starts stays set for
            // the next poll.
            d.window.timerActive = false;
            if (model::HotelModel* m = d.context->Model()) d.DM().FechaAbre(m->Board().QryTBRecep());
        }
    } else if (verb == "board" || verb == "show") {
        model::HotelModel* m = Current().context->Model();
        if (m == nullptr) throw Failed{"the desk has no hotel model"};
        if (verb == "board") {
            Arity(t, 2, 2);
            if (t[1] != "reload") throw Usage{"board reload"};
            Current().DM().FechaAbre(m->Board().QryTBRecep());
        } else {
            Arity(t, 4, 4);
            if (t[1] != "board") throw Usage{"show board ROOM FIELD"};
            out_ << "  = " << BoardValue(m->Board(), t[2], t[3]) << "\n";
        }
    } else if (verb == "pick") {
        Arity(t, 3, 3);
        static const std::pair<const char*, model::PickKind> kinds[] = {{"room", model::PickKind::Room},
                                                                        {"guest", model::PickKind::Guest},
                                                                        {"package", model::PickKind::Package},
                                                                        {"payment", model::PickKind::PaymentForm},
                                                                        {"product", model::PickKind::Product}};
        const auto* kind = std::find_if(std::begin(kinds), std::end(kinds),
                                        [&](const auto& k) { return SameText(t[1], k.first); });
        if (kind == std::end(kinds)) throw Usage{"pick room|guest|package|payment|product CODE|none"};
        // "none" queues an empty answer, as when the user closes the picker without choosing. The
        // answers are used in the order of the pick steps.
        Current().picks.emplace_back(kind->second, SameText(t[2], "none") ? std::nullopt
                                                                          : std::optional<QString>(QString::fromStdString(t[2])));
    } else if (verb == "try") {
        // A step that may be refused: the refusal is shown, not failed.
        if (t.size() < 3) throw Usage{"try STEP NAME"};
        // Both the tokens and the line lose their first word: "try set T F x" becomes "set T F x",
        // so the token positions DataSetStep counts on still fit.
        const std::vector<std::string> rest(t.begin() + 1, t.end());
        try {
            DataSetStep(rest, Rest(line, 1));
            out_ << "  done\n";
        } catch (const vrd::rtl::EAbort&) {
            out_ << "  refused silently\n";
        } catch (const Usage&) {
            // A badly written step is still a usage error, even under try. Failed is not caught
            // here either, so a locate that finds no row ends the script.
            throw;
        } catch (const std::exception& e) {
            out_ << "  refused: " << e.what() << "\n";
        }
    } else if (verb == "backup") {
        // The backup menu's "Criar BackUp" into a file of the data folder.
        Arity(t, 2, 2);
        // Queues the answers in the order the dialogs appear: the first choice of the menu, the
        // file to save to, and the success message. All three must be waiting before MenuBackup
        // runs, because it asks for them on the way.
        Desk& d = Current();
        vrd::test::DialogAnswer choice;
        choice.Kind = vrd::test::DialogKind::GroupBox;
        choice.Index = 0;
        d.dialogs.Expect(choice);
        vrd::test::DialogAnswer save;
        save.Kind = vrd::test::DialogKind::SaveFile;
        save.Text = paths::AplicationDataPath() + QString::fromStdString(t[1]);
        d.dialogs.Expect(save);
        d.dialogs.ExpectMessage(QStringLiteral("Operação concluída com sucesso!"));
        d.DM().Admin().MenuBackup(true);
    } else if (verb == "restore") {
        // An archive of the data folder restored with the database closed,
        // then opened again.
        Arity(t, 2, 2);
        DatabaseAdmin& admin = Current().DM().Admin();
        // The database has to be closed before its file is replaced and opened again afterwards;
        // the check at the end makes a reopening that did not work fail the step.
        admin.FechaBD();
        admin.RestauraBackUp(paths::AplicationDataPath() + QString::fromStdString(t[1]));
        admin.ReabreBanco();
        if (!Current().DM().IBD().Connected()) throw Failed{"the database did not open again"};
    } else if (verb == "menu") {
        Arity(t, 2, 2);
        if (t[1] != "backup") throw Usage{"menu backup"};
        // The same menu as in the backup step, but with no answers queued, so the script supplies
        // its own and can take other paths.
        Current().DM().Admin().MenuBackup(true);
    } else if (verb == "expect") {
        Expect(t, line);
    } else {
        throw Usage{"unknown step " + verb};
    }
}

namespace {
// A dataset of the data module or of its hotel model.
vrd::data::TDataSet* FindDataSet(AppContext& context, const std::string& name) {
    // The data module wins when both have the name. A component there that is not a dataset is
    // passed over and the model is asked. The result is null when neither has one.
    if (auto* ds = dynamic_cast<vrd::data::TDataSet*>(context.DM()->FindComponent(name))) return ds;
    if (model::HotelModel* m = context.Model()) return dynamic_cast<vrd::data::TDataSet*>(m->FindComponent(name));
    return nullptr;
}
}  // namespace

void Runner::DataSetStep(const std::vector<std::string>& t, const std::string& line) {
    const std::string& verb = t[0];
    if (t.size() < 2) throw Usage{verb + " wants a dataset name"};
    TDM& dm = Current().DM();
    // May be null at this point: open with a table name makes the dataset, and the other forms
    // check for null below.
    auto* ds = FindDataSet(*Current().context, t[1]);
    if (verb == "open") {
        Arity(t, 2, 3);
        // The table name counts only when no dataset of this name exists yet. Opening the same
        // name again reuses the first one.
        if (ds == nullptr && t.size() == 3) {
            // The data module is the owner, so FindDataSet finds the table by name in later steps.
            auto* table = vrd::data::MakeComponent<vrd::TVRDTable>(&dm);
            table->SetName(t[1]);
            table->SetSessionName(dm.IBD().SessionName());
            table->SetDatabaseName(kDatabaseName);
            table->SetTableName(t[2]);
            // Posting or deleting through this table also runs the data module's RedeGravaDados,
            // without a step of its own in the script.
            table->AfterPost = [&dm](vrd::data::TDataSet&) { dm.RedeGravaDados(); };
            table->AfterDelete = [&dm](vrd::data::TDataSet&) { dm.RedeGravaDados(); };
            ds = table;
        }
        if (ds == nullptr) throw Usage{"the data module has no dataset " + t[1]};
        ds->Open();
        return;
    }
    if (ds == nullptr) throw Usage{"the data module has no dataset " + t[1]};
    if (verb == "set" || verb == "locate") {
        // The value must be present as a token; to empty a field, the script writes "".
        if (t.size() < 4) throw Usage{verb + " NAME FIELD VALUE"};
        const std::string value = ToEngine(QString::fromStdString(Rest(line, 3)));
        if (verb == "set")
            ds->FieldByName(t[2]).SetAsString(value);
        else if (!ds->Locate(t[2], vrd::rtl::TVariant::String(value), vrd::data::loCaseInsensitive))
            throw Failed{"no row of " + t[1] + " has " + t[2] + " " + Rest(line, 3)};
        return;
    }
    Arity(t, 2, 2);
    if (verb == "append")
        ds->Append();
    else if (verb == "edit")
        ds->Edit();
    else if (verb == "post")
        ds->Post();
    else if (verb == "cancel")
        ds->Cancel();
    else if (verb == "delete")
        ds->Delete();
    else
        ds->Close();
}

// The second token names what to look at. Most branches turn the state into text and compare it
// exactly with the text in the script, and a difference throws Failed through Check.
void Runner::Expect(const std::vector<std::string>& t, const std::string& line) {
    if (t.size() < 2) throw Usage{"expect what?"};
    Desk& d = Current();
    const std::string& what = t[1];
    if (what == "field") {
        if (t.size() < 4) throw Usage{"expect field NAME FIELD [VALUE]"};
        auto* ds = FindDataSet(*d.context, t[2]);
        if (ds == nullptr) throw Usage{"the data module has no dataset " + t[2]};
        const std::string got = FromEngine(ds->FieldByName(t[3]).AsString()).toStdString();
        // Reads the current row. With the value left out, Rest gives an empty string, so the line
        // holds only when the field is empty.
        Check(got == Rest(line, 4), "\"" + got + "\"");
    } else if (what == "rows") {
        Arity(t, 4, 4);
        auto* ds = FindDataSet(*d.context, t[2]);
        if (ds == nullptr) throw Usage{"the data module has no dataset " + t[2]};
        int rows = 0;
        // Counting walks the whole dataset and leaves its cursor at the end, so a script has to
        // locate its row again before it checks or edits a field.
        for (ds->First(); !ds->Eof(); ds->Next()) ++rows;
        Check(std::to_string(rows) == t[3], std::to_string(rows));
    } else if (what == "column") {
        if (t.size() < 4) throw Usage{"expect column NAME FIELD V|V..."};
        auto* ds = FindDataSet(*d.context, t[2]);
        if (ds == nullptr) throw Usage{"the data module has no dataset " + t[2]};
        QStringList values;
        // Values are joined in the dataset's own order: rows A, B and C must match "A|B|C". No
        // rows and a single empty value both give an empty string.
        for (ds->First(); !ds->Eof(); ds->Next()) values << FromEngine(ds->FieldByName(t[3]).AsString());
        const std::string got = values.join('|').toStdString();
        Check(got == Rest(line, 4), "\"" + got + "\"");
    } else if (what == "sql") {
        const std::string rest = Rest(line, 2);
        // Takes the last " = ", so conditions may contain others: "SELECT N FROM A WHERE K = 1 =
        // 5" runs the text up to "K = 1" and expects 5.
        const size_t eq = rest.rfind(" = ");
        if (eq == std::string::npos) throw Usage{"expect sql SELECT ... = VALUE"};
        vrd::TVRDQuery& q = d.DM().Qry3();
        d.DM().ProcessaSQL(q, QString::fromStdString(rest.substr(0, eq)), false);
        if (!q.Active()) throw Failed{"the SELECT did not run"};
        const int64_t rows = q.RecordCount();
        // Only a result of exactly one row gives a value, that of its first column. Other results
        // become text such as "(0 rows)" or "(3 rows)", which a script can also expect.
        const std::string got = rows == 1 && q.FieldCount() > 0 ? FromEngine(q.Fields(0).AsString()).toStdString()
                                                                 : "(" + std::to_string(rows) + " rows)";
        q.Close();
        std::string expected = rest.substr(eq + 3);
        // Rest removes quotes only around everything it returns, and here that starts with the
        // SELECT, so quotes around the value alone come off at this point.
        if (expected.size() >= 2 && expected.front() == '"' && expected.back() == '"')
            expected = expected.substr(1, expected.size() - 2);
        Check(got == expected, "\"" + got + "\"");
    } else if (what == "board") {
        if (t.size() < 4) throw Usage{"expect board ROOM FIELD [VALUE]"};
        model::HotelModel* m = d.context->Model();
        if (m == nullptr) throw Failed{"the desk has no hotel model"};
        const std::string got = BoardValue(m->Board(), t[2], t[3]);
        std::string expected = Rest(line, 4);
        // A script line cannot hold a line break, so it is written as a backslash and an n. The
        // search goes on just after the break that took their place.
        for (size_t at = expected.find("\\n"); at != std::string::npos; at = expected.find("\\n", at + 1))
            expected.replace(at, 2, "\n");
        Check(got == expected, "\"" + got + "\"");
    } else if (what == "rebuilt") {
        Arity(t, 3, 3);
        model::HotelModel* m = d.context->Model();
        if (m == nullptr) throw Failed{"the desk has no hotel model"};
        const std::string got = m->Board().LastChangeList().join(',').toStdString();
        Check(got == t[2], "\"" + got + "\"");
    } else if (what == "rowsin") {
        // expect rowsin FILE TABLE N: rows of a table of another database
        // file of the data folder, read by a component of its own.
        Arity(t, 5, 5);
        // The name is put into the SQL text as it stands, so only letters, digits and underscores
        // are let through.
        for (char c : t[3])
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') throw Usage{"a table name"};
        vrd::TVRDDatabase db(nullptr);
        // The query below finds its database by this name, which keeps it apart from the desk's
        // own connection.
        db.SetDatabaseName("ScenarioPeek");
        db.SetDatabaseFileName(ToEngineFileName(paths::AplicationDataPath() + QString::fromStdString(t[2])));
        db.Password = ToEngine(d.DM().DatabasePassword());
        db.SilentMode = true;
        db.MultiUser = true;
        db.Open();
        // Owned by the local database component, so it is released with it when the branch ends.
        auto* q = vrd::data::MakeComponent<vrd::TVRDQuery>(&db);
        q->SetDatabaseName("ScenarioPeek");
        q->SetSQLText("SELECT COUNT(*) FROM " + t[3]);
        q->Open();
        const std::string got = FromEngine(q->Fields(0).AsString()).toStdString();
        q->Close();
        db.Close();
        Check(got == t[4], got);
    } else if (what == "web") {
        Arity(t, 3, 3);
        if (publisher_ == nullptr || publisher_->server == nullptr) throw Usage{"no web server runs"};
        std::string got;
        for (const std::string& head : publisher_->server->RequestHeads()) {
            const size_t sp1 = head.find(' ');
            const size_t sp2 = head.find(' ', sp1 + 1);
            if (!got.empty()) got += ",";
            // Keeps the method and the target: "GET /a HTTP/1.1" becomes "GET /a", and two
            // requests read "GET /,GET /a". The blank means that the script has to quote the
            // expected list. A first line without a second blank is cut at its carriage return.
            got += head.substr(0, sp2 == std::string::npos ? head.find('\r') : sp2);
        }
        Check(got == t[2], "\"" + got + "\"");
    } else if (what == "marker") {
        // Written by another process: waited for, a minute at most.
        Arity(t, 4, 4);
        const QString path = QDir::tempPath() + QLatin1Char('/') + QString::fromStdString(t[2]);
        QByteArray text;
        // 600 tries with a pause of 100 ms make the minute. The file is opened anew each time, as
        // it may not exist at first or may still be growing.
        for (int tries = 0; tries < 600; ++tries) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) {
                text = f.readAll();
                if (text.split('\n').contains(QByteArray::fromStdString(t[3]))) break;
            }
            QThread::msleep(100);
        }
        // Looked for once more, because the loop ends in the same way whether the line was found
        // or the time ran out.
        Check(text.split('\n').contains(QByteArray::fromStdString(t[3])), "\"" + text.toStdString() + "\"");
    } else if (what == "datafile") {
        Arity(t, 4, 4);
        if (t[3] != "present" && t[3] != "absent") throw Usage{"expect datafile NAME present|absent"};
        const bool present = QFileInfo::exists(paths::AplicationDataPath() + QString::fromStdString(t[2]));
        Check(present == (t[3] == "present"), present ? "present" : "absent");
    } else if (what == "leftovers") {
        Arity(t, 3, 3);
        // Names that begin with a dot are hidden files on Unix, and entryList leaves them out
        // unless QDir::Hidden is given.
        const QStringList parts = QDir(paths::AplicationDataPath())
                                      .entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
        // The number is compared, but a failure lists the names, which tell more about what was
        // left behind.
        Check(std::to_string(parts.size()) == t[2], parts.join(',').toStdString());
    } else if (what == "count") {
        Arity(t, 3, 3);
        const int count = d.DM().Rede().GetDBConnectionsCount();
        Check(std::to_string(count) == t[2], std::to_string(count));
    } else if (what == "state") {
        Arity(t, 4, 4);
        // For "timer" this is how often the window's timer was started, not whether it is running;
        // the other states are one of two words.
        std::string got;
        if (t[2] == "closenow")
            got = d.window.closeNow ? "yes" : "no";
        else if (t[2] == "timer")
            got = std::to_string(d.window.timerStarts);
        else if (t[2] == "refreshaction")
            got = d.window.refreshActionVisible ? "visible" : "hidden";
        else if (t[2] == "notices")
            got = d.DM().AvisaRede() ? "on" : "off";
        else if (t[2] == "poller")
            got = d.DM().Rede().PollerAlive() ? "alive" : "stopped";
        else
            throw Usage{"unknown state " + t[2]};
        Check(got == t[3], got);
    } else {
        throw Usage{"unknown expectation " + what};
    }
}

}  // namespace quarvel::scenario
