/*
 * Carries short messages between the users of the program through a database table. A timer polls
 * for rows addressed to the logged-in user whose DtReceive is null, stamps them and shows them,
 * while MessageInbox holds the list, sorting and reply logic for a window and passes sending and
 * deleting back to TACAppMessage. Loaded must run before polling shows anything, since it makes
 * sure that the table exists. Dates are kept as 12-digit text, which sorts by time as it stands
 * and is turned into day-first form only for display.
 */
#include "app/access/app_message.h"

#include <QTimer>
#include <algorithm>
#include <exception>

#include "app/access/access_control.h"
#include "app/access/row_values.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel {

namespace {

// These two lengths equal the widths of Subject and Msg in CreateMessagesTable; raising one here
// without widening its column would let through texts that do not fit.
constexpr int kSubjectLength = 50;
constexpr int kTextLength = 255;

// Turns an unset link to the access component into a readable AppError instead of a null
// dereference.
TACDefine& Access(TACDefine* access) {
    if (access == nullptr) throw AppError({Pt("Componente Access Control não definido!")});
    return *access;
}

// The messages of the logged-in user with their sender's and addressee's
// names: inner joins, so a message whose sender or addressee row is gone is
// neither listed nor shown.
QString MessagesQuery(TACDefine& access, const QString& table, const QString& condition) {
    const QString users = access.TableUsers;
    // Table names cannot be bound as parameters and are joined into the SQL text, so both are
    // checked first. The condition is joined in as well and must be fixed text, with its values
    // passed as parameters.
    CheckSqlName(users);
    CheckSqlName(table);
    // The user table is joined twice under two aliases, once for the sender's name (De) and once
    // for the addressee's (Para).
    return QStringLiteral("SELECT ACM.IdMsg, ACM.UsrFrom, ACC.Nome AS De, ACC_1.Nome AS Para, ACM.Subject, ACM.Msg, "
                          "ACM.DtSend, ACM.DtReceive FROM (") +
           table + QStringLiteral(" ACM INNER JOIN ") + users +
           QStringLiteral(" ACC ON ACM.UsrFrom = ACC.IdUser) INNER JOIN ") + users +
           QStringLiteral(" ACC_1 ON ACM.UsrTo = ACC_1.IdUser WHERE ") + condition;
}

// Expects the column names that MessagesQuery gives, including the alias De for the sender.
AppMessageItem ReadItem(const vrd::data::TDataSet& row) {
    AppMessageItem item;
    item.IdMsg = RowInteger(row, "IdMsg");
    item.UsrFrom = RowInteger(row, "UsrFrom");
    item.From = RowText(row, "De");
    item.Subject = RowText(row, "Subject");
    item.Text = RowText(row, "Msg");
    item.DtSend = RowText(row, "DtSend");
    return item;
}

}  // namespace

// Zero-padded from year to minute, so comparing two stamps as text compares their times: 5 March
// 2024, 14:07:59 becomes "202403051407". The seconds are dropped, and the result fills the 12
// characters of the date columns exactly.
QString MessageStampOf(vrd::rtl::TDateTime value) {
    uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    vrd::rtl::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    return QString::asprintf("%04u%02u%02u%02u%02u", unsigned{y}, unsigned{mo}, unsigned{d}, unsigned{h},
                             unsigned{mi});
}

// Cuts the stamp by position: "202403051407" becomes "05/03/2024 14:07". An empty stamp gives just
// the separators, "// :".
QString MessageDateText(const QString& stamp) {
    return stamp.mid(6, 2) + QLatin1Char('/') + stamp.mid(4, 2) + QLatin1Char('/') + stamp.mid(0, 4) +
           QLatin1Char(' ') + stamp.mid(8, 2) + QLatin1Char(':') + stamp.mid(10, 2);
}

// The prefix takes 4 of the 50 characters, so a subject longer than 46 loses its end. Prefixes are
// not merged: answering a reply gives "Re: Re: ".
QString ReplySubject(const QString& subject) { return (QStringLiteral("Re: ") + subject).left(kSubjectLength); }

QString ForwardSubject(const QString& subject) { return (QStringLiteral("Enc: ") + subject).left(kSubjectLength); }

// The line with sender and date is added after the quoting, so it carries no ">" itself. The cut
// to 255 comes last and takes from the end of the quoted text, keeping that first line.
QString ForwardText(const AppMessageItem& item) {
    QStringList lines = item.Text.split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(QLatin1Char('>'));
    lines.prepend(item.From + QLatin1Char(' ') + item.DateText());
    return lines.join(QLatin1Char('\n')).left(kTextLength);
}

// ---------------------------------------------------------------- inbox

MessageInbox::MessageInbox(TACAppMessage& owner) : owner_(owner) {}

// Refills both lists from the database. The messages come with the latest received first, without
// regard to a column the user sorted by before; the recipients are the other rows of the user
// table by name, without the user.
void MessageInbox::Load() {
    TACDefine& access = Access(owner_.AccessControl);
    Items.clear();
    Recipients.clear();
    const SqlParam me{QStringLiteral("IdUser"), access.ActiveUser.IdUser};
    {
        auto q = access.OpenQuery(
            MessagesQuery(access, owner_.TableMessages, QStringLiteral("ACM.UsrTo = :IdUser ORDER BY ACM.DtReceive DESC")),
            {me});
        for (; q != nullptr && !q->Eof(); q->Next()) Items.push_back(ReadItem(*q));
    }
    const QString users = access.TableUsers;
    CheckSqlName(users);
    auto q = access.OpenQuery(
        QStringLiteral("SELECT * from ") + users + QStringLiteral(" where IdUser <> :IdUser ORDER BY Nome"), {me});
    for (; q != nullptr && !q->Eof(); q->Next()) Recipients.push_back({RowInteger(*q, "IdUser"), RowText(*q, "Nome")});
}

// Gives the text for both display and sorting, so the two cannot differ. Any column other than 0
// and 1 is treated as the date.
QString MessageInbox::ColumnText(const AppMessageItem& item, int column) {
    switch (column) {
        case 0:
            return item.From;
        case 1:
            return item.Subject;
        default:
            return item.DateText();
    }
}

// A second click on the same column reverses the order; another column starts ascending.
void MessageInbox::ColumnClick(int column) {
    if (column == sortColumn_) {
        ascending_ = !ascending_;
    } else {
        sortColumn_ = column;
        ascending_ = true;
    }
    Sort();
}

void MessageInbox::Sort() {
    // The date column compares its shown text: day first, as the list shows
    // it.
    std::stable_sort(Items.begin(), Items.end(), [this](const AppMessageItem& a, const AppMessageItem& b) {
        // As text, "05/03/2024" comes before "10/01/2024" although it is the later date. Both
        // directions use a strict comparison, as stable_sort requires, so equal entries keep their
        // previous order.
        const int c = ColumnText(a, sortColumn_).compare(ColumnText(b, sortColumn_), Qt::CaseInsensitive);
        return ascending_ ? c < 0 : c > 0;
    });
}

// Finds the sender's position in Recipients and locks the choice to it. If the sender is not in
// that list, the recipient stays at the default of ComposeState and can still be chosen.
ComposeState MessageInbox::Reply(const AppMessageItem& item) const {
    ComposeState s;
    s.ToUser = true;
    s.AllEnabled = false;
    for (size_t i = 0; i < Recipients.size(); ++i)
        if (Recipients[i].IdUser == item.UsrFrom) {
            s.Recipient = static_cast<int>(i);
            s.RecipientEnabled = false;
            break;
        }
    s.Subject = ReplySubject(item.Subject);
    return s;
}

// Unlike Reply, this sets no recipient and leaves the choice open.
ComposeState MessageInbox::Forward(const AppMessageItem& item) const {
    ComposeState s;
    s.Subject = ForwardSubject(item.Subject);
    s.Text = ForwardText(item);
    return s;
}

// Both refusals come before the first insert, so an error here means that nothing was sent.
void MessageInbox::Send(const ComposeState& state) {
    if (Recipients.empty())
        throw AppError({Pt("Não há destinatário para a mensagem.")});
    // Trimming serves the test only; the text is stored with its spaces and line breaks.
    if (state.Text.trimmed().isEmpty()) throw AppError({Pt("A mensagem está vazia: digite o texto antes de enviar.")});
    const QString subject = state.Subject.left(kSubjectLength);
    const QString text = state.Text.left(kTextLength);
    if (state.ToUser) {
        // A position outside the list falls back to the first entry: with three recipients, -1 and
        // 3 both become 0.
        const int r = state.Recipient >= 0 && state.Recipient < static_cast<int>(Recipients.size()) ? state.Recipient : 0;
        owner_.SendAppMessage(Recipients[static_cast<size_t>(r)].IdUser, subject, text);
        return;
    }
    // A message to all is stored as one row per recipient, so each of them can be read and deleted
    // separately.
    for (const MessageRecipient& r : Recipients) owner_.SendAppMessage(r.IdUser, subject, text);
}

// The user is asked for each id, and a refusal skips that message and goes on with the next. Items
// is trimmed to match, and the ids really deleted are returned.
std::vector<int> MessageInbox::Delete(const std::vector<int>& ids) {
    std::vector<int> deleted;
    for (int id : ids)
        if (owner_.DeleteAppMessage(id)) deleted.push_back(id);
    std::erase_if(Items, [&](const AppMessageItem& item) {
        return std::find(deleted.begin(), deleted.end(), item.IdMsg) != deleted.end();
    });
    return deleted;
}

// ---------------------------------------------------------------- component

TACAppMessage::TACAppMessage() = default;

TACAppMessage::~TACAppMessage() = default;

// The flag is set last: if creating the table throws, ShowUnreadMessages keeps returning at once
// instead of querying a missing table.
void TACAppMessage::Loaded() {
    TACDefine& access = Access(AccessControl);
    if (!access.TableExists(TableMessages)) access.CreateMessagesTable(TableMessages);
    loaded_ = true;
}

// Not the same as active_: after a failed poll the timer is stopped while active_ is still true.
bool TACAppMessage::Polling() const { return timer_ != nullptr && timer_->isActive(); }

// Setting the present value again does nothing, so after a failed poll the component must be
// switched off and on again to resume. The timer is created at the first activation and reused
// later.
void TACAppMessage::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (!value) {
        if (timer_ != nullptr) timer_->stop();
        return;
    }
    if (timer_ == nullptr) {
        timer_ = std::make_unique<QTimer>();
        // The lambda holds this, which is sound because the timer is a member and is destroyed
        // along with the object.
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
    }
    // Interval is read at this point only; a later change takes effect at the next activation.
    timer_->setInterval(Interval);
    timer_->start();
}

// Runs at each timeout. An IdUser of 0 means that nobody is logged in, and the tick passes without
// a query.
void TACAppMessage::Tick() {
    ++ticks_;
    if (AccessControl == nullptr || AccessControl->ActiveUser.IdUser == 0) return;
    try {
        ShowUnreadMessages();
    } catch (...) {
        // A failing poll ends the polling of this run.
        timer_->stop();
        // The exception is kept and thrown again inside RunGuarded, so it does not leave through
        // Qt's timer signal. The timer is already stopped by then, so no further tick can start
        // while the failure is dealt with.
        const std::exception_ptr failure = std::current_exception();
        RunGuarded([failure] { std::rethrow_exception(failure); });
    }
}

void TACAppMessage::ShowUnreadMessages() {
    if (!loaded_) return;
    TACDefine& access = Access(AccessControl);
    // All rows are collected before the first update, so the query is not being read while its own
    // condition, DtReceive IS NULL, is changed row by row.
    std::vector<AppMessageItem> unread;
    {
        auto q = access.OpenQuery(
            MessagesQuery(access, TableMessages, QStringLiteral("ACM.DtReceive IS NULL AND ACM.UsrTo = :IdUser")),
            {{QStringLiteral("IdUser"), access.ActiveUser.IdUser}});
        for (; q != nullptr && !q->Eof(); q->Next()) unread.push_back(ReadItem(*q));
    }
    for (const AppMessageItem& item : unread) {
        // Marked only while still unread: of two desks of one user, the
        // one whose update changes the row shows it.
        const int changed = access.ExecuteSQLRows(
            QStringLiteral("Update ") + TableMessages +
                QStringLiteral(" set DtReceive = :Now Where IdMsg = :IdMsg AND DtReceive IS NULL"),
            {{QStringLiteral("Now"), MessageStampOf(vrd::rtl::Now())}, {QStringLiteral("IdMsg"), item.IdMsg}});
        // A count of 0 means that another desk stamped the row between the query and the update,
        // and the message is not shown a second time here.
        if (changed > 0 && ReceivedWindow) ReceivedWindow(item);
    }
}

// The new id is the highest one plus 1, so 41 leads to 42. Reading and inserting both happen under
// the table's write lock; otherwise two senders could read the same 41 and store the same id.
// DtReceive is left out of the insert, and that null marks the message as unread for the
// addressee's next poll.
void TACAppMessage::SendAppMessage(int to, const QString& subject, const QString& text) {
    TACDefine& access = Access(AccessControl);
    CheckSqlName(TableMessages);
    access.WithTableWriteLock(TableMessages, [&] {
        int id = 0;
        {
            auto q = access.OpenQuery(QStringLiteral("Select Max(IdMsg) as nr from ") + TableMessages);
            id = (q != nullptr && !q->Eof() ? RowInteger(*q, "nr") : 0) + 1;
        }
        access.ExecuteSQL(QStringLiteral("Insert into ") + TableMessages +
                              QStringLiteral("( IdMsg, UsrFrom, UsrTo, Subject, Msg, DtSend) Values (:IdMsg, :UsrFrom, "
                                             ":UsrTo, :Subject, :Msg, :DtSend)"),
                          {{QStringLiteral("IdMsg"), id},
                           {QStringLiteral("UsrFrom"), access.ActiveUser.IdUser},
                           {QStringLiteral("UsrTo"), to},
                           {QStringLiteral("Subject"), subject},
                           {QStringLiteral("Msg"), text},
                           {QStringLiteral("DtSend"), MessageStampOf(vrd::rtl::Now())}});
    });
}

// Asks for confirmation itself, so callers must not ask again. False means that the user declined;
// true means that the delete ran, without a check of how many rows it removed.
bool TACAppMessage::DeleteAppMessage(int id) {
    TACDefine& access = Access(AccessControl);
    Services& s = access.services();
    if (s.Dlg().ShowMessageDlg(access.BuiltinTexts.AppMessages.MsgsForm_PromptDelete, kMsgConfirme, kButtonsYesNo) !=
        kAnswerYes)
        return false;
    CheckSqlName(TableMessages);
    access.ExecuteSQL(QStringLiteral("Delete from ") + TableMessages + QStringLiteral(" where IdMsg = :IdMsg"),
                      {{QStringLiteral("IdMsg"), id}});
    return true;
}

// The lists are loaded before the window is created, so the factory gets a filled inbox. The inbox
// lives on the stack and outlasts the modal window that uses it.
void TACAppMessage::ShowMessagesWindow() {
    MessageInbox inbox(*this);
    inbox.Load();
    if (!InboxWindowFactory) throw AppError({Pt("A janela de mensagens não está disponível.")});
    std::unique_ptr<AccessWindow> window = InboxWindowFactory(inbox);
    window->ShowModal();
}

}  // namespace quarvel
