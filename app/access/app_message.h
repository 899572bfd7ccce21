#pragma once
// Messages between users (TACAppMessage): short messages kept in one table
// of the database, so every desk on the network sees them. The component
// sends, deletes and lists them through its user access (AccessControl),
// and, while a user is logged in, polls for the user's unread messages and
// shows each in a window of its own.
//
// Polling: a QTimer on the user-interface thread fires every Interval
// milliseconds while Active holds, once the component is loaded; a tick
// does nothing while nobody is logged in. A message is marked received by
// an update that changes it only while it is still unread, and its window
// opens only when that update changed it: a user logged in at two desks
// sees each message once. A failing poll stops the polling and reaches the
// failure sink.
//
// New ids are taken while the messages table's write lock is held, so two
// desks sending at once never share an id. Stamps are "YYYYMMDDhhmm".
//
// Windows: the received-message window opens without waiting (several may
// be open at once); the inbox is modal. Both are made by the windows layer
// through the factories below.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/date_time.h"

class QTimer;

namespace quarvel {

class AccessWindow;
class TACDefine;
class TACAppMessage;

// "YYYYMMDDhhmm".
QString MessageStampOf(vrd::rtl::TDateTime value);
// A stamp as shown: "dd/mm/yyyy hh:nn", each part taken from its place.
QString MessageDateText(const QString& stamp);

// One message as the windows show it.
struct AppMessageItem {
    int IdMsg = 0;
    int UsrFrom = 0;
    QString From;
    QString Subject;
    QString Text;
    // The send stamp.
    QString DtSend;
    QString DateText() const { return MessageDateText(DtSend); }
};

// A row the compose window can send to: every other row of the users
// table, profiles included.
struct MessageRecipient {
    int IdUser = 0;
    QString Nome;
};

// Subjects of a reply and a forward, cut to the subject's 50 characters.
QString ReplySubject(const QString& subject);
QString ForwardSubject(const QString& subject);
// The forwarded text: a first line of the sender and the date, then each
// line of the message after ">", cut to the text's 255 characters.
QString ForwardText(const AppMessageItem& item);

// The compose window's state.
struct ComposeState {
    // "Usuário :" (true) or "Todos".
    bool ToUser = true;
    bool AllEnabled = true;
    // The chosen row of the recipients (-1: none).
    int Recipient = -1;
    bool RecipientEnabled = true;
    QString Subject;
    QString Text;
};

// The inbox: the user's messages, read and unread, its sort and commands.
class MessageInbox {
public:
    explicit MessageInbox(TACAppMessage& owner);

    // Reads the messages (latest receipt first) and the recipients.
    void Load();
    std::vector<AppMessageItem> Items;
    std::vector<MessageRecipient> Recipients;

    // Column clicks: the sort column's second click turns the order over;
    // another column sorts ascending. The list is sorted at once.
    void ColumnClick(int column);
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }
    // What a column shows for an item (0 sender, 1 subject, 2 date).
    static QString ColumnText(const AppMessageItem& item, int column);

    // Reply and Forward work on one item.
    static bool ReplyForwardEnabled(int selected) { return selected < 2; }
    ComposeState Reply(const AppMessageItem& item) const;
    ComposeState Forward(const AppMessageItem& item) const;
    ComposeState New() const { return {}; }
    // Sends as the compose window says: to the chosen row (the first when
    // none was chosen), or one message to every recipient. A message
    // without text is refused (AppError), and nothing is sent.
    void Send(const ComposeState& state);
    // Deletes the messages one by one, each with its question; those
    // deleted leave the list. The ids deleted.
    std::vector<int> Delete(const std::vector<int>& ids);

    TACAppMessage& Owner() { return owner_; }

private:
    void Sort();

    TACAppMessage& owner_;
    int sortColumn_ = 0;
    bool ascending_ = false;
};

class TACAppMessage {
public:
    TACAppMessage();
    ~TACAppMessage();
    TACAppMessage(const TACAppMessage&) = delete;
    TACAppMessage& operator=(const TACAppMessage&) = delete;

    int Interval = 60000;
    QString TableMessages = QStringLiteral("ACMsg");
    TACDefine* AccessControl = nullptr;

    // Refuses a missing AccessControl, makes the table when missing, and
    // lets the polling start.
    void Loaded();
    bool IsLoaded() const { return loaded_; }
    bool Active() const { return active_; }
    // Polling runs exactly while Active holds; setting the value it has
    // changes nothing.
    void SetActive(bool value);
    // Whether the timer runs, and how often it fired.
    bool Polling() const;
    int Ticks() const { return ticks_; }

    // Opens a window for each unread message of the logged-in user that
    // this call marks received.
    void ShowUnreadMessages();
    void SendAppMessage(int to, const QString& subject, const QString& text);
    // Asks, then deletes; true when deleted.
    bool DeleteAppMessage(int id);
    // The inbox, modal.
    void ShowMessagesWindow();

    // Shows one received message without waiting (the windows layer).
    std::function<void(const AppMessageItem&)> ReceivedWindow;
    std::function<std::unique_ptr<AccessWindow>(MessageInbox&)> InboxWindowFactory;

private:
    void Tick();

    bool active_ = false;
    bool loaded_ = false;
    int ticks_ = 0;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace quarvel
