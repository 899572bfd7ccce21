#pragma once
// The scenario runner: a plain-text script of desk steps, run without
// windows on the data folder and settings of the environment, with a
// transcript of every line and what it showed. One line, one step; "#"
// starts a comment; a token with blanks is written between double quotes.
//
//   desk NAME [ID]                 opens (or switches to) a desk: a context
//                                  of its own (engine session "Desk" + NAME),
//                                  the computer identifier ID, its hotel
//                                  model's audit lines written to ACLOG as
//                                  the user "Cenário", a headless
//                                  main window (no dialog open) and an open
//                                  room board open for the notices; its
//                                  poller waits hours unless polled
//   leave                          closes the current desk (its context
//                                  ends), as a program that quits
//   clock dd/mm/yyyy hh:nn[:ss]    the process clock from now on
//   setting SECTION KEY VALUE      a value of the program's settings, read
//                                  by the desks opened after
//   sql TEXT                       runs through the desk's ProcessaSQL;
//                                  "{draft}" stands for the draft key of
//                                  the stay being inserted
//   sqlfile PATH                   every statement of a script (relative
//                                  to the scenario's folder; "--" lines are
//                                  comments, a statement ends its line with
//                                  ";"); a refused one fails
//   include FILE                   the steps of a shared script (relative
//                                  to the scenario's folder), as if here
//   period open|confirm|close      the period record of the desk's hotel
//                                  model (MDateTime): opened at its
//                                  default, posted (or not, when the end
//                                  was before the start), closed; open and
//                                  confirm print the four values
//   open NAME [TABLE]              opens the data module's dataset NAME; with
//                                  TABLE, one is made when the data module
//                                  has none: a table whose saves and deletes
//                                  end with RedeGravaDados
//   append|edit|post|cancel|delete|close NAME
//                                  (NAME: a dataset of the data module or
//                                  of its hotel model)
//   try post|delete|... NAME       the step, whose refusal is printed
//                                  ("refused: ..." or "refused silently")
//                                  instead of failing the script
//   pick KIND CODE|none            the answer of the desk's next picker of
//                                  KIND (room, guest, package, payment);
//                                  another picker fails
//   set NAME FIELD VALUE           the field's text (the rest of the line)
//   locate NAME FIELD VALUE        the first row whose field matches without
//                                  regard to case; not found fails
//   run ACTION                     RedeGravaDados, RedeAtualizaDados,
//                                  FecharAgora (sent to every other desk),
//                                  GetDBConnectionsCount (prints the count),
//                                  AtualizarSistema (the update command),
//                                  ExcluirDownloads; of the hotel model:
//                                  CalcEdit, CalcAcreDescProcess,
//                                  CalcPagPendProcess, CalcPagAdiantProcess,
//                                  NotAcreDescSQL, NotPagPendSQL,
//                                  NotPagAdiantSQL
//   editor NAME                    prints the state of the value editor NAME
//                                  (EditValor73, ...: "read-only" or
//                                  "editable"); every desk has the nine,
//                                  editable until the model says otherwise
//   type NAME VALUE                a value typed into the value editor
//                                  (refused while it is read-only)
//   answer KIND "fragment" BUTTON  the answer of the next dialog (KIND
//                                  message; BUTTON OK, Yes, No or Retry);
//                                  an unexpected dialog or an answer left
//                                  unused fails
//   answer option "fragment" N     the next option dialog chooses option N
//   web file NAME SOURCE newer|same [signed]
//                                  a file the publisher's fake server
//                                  serves as "/NAME": the bytes of SOURCE
//                                  (relative to the scenario's folder),
//                                  its Last-Modified a day after or equal
//                                  to the running program file's date;
//                                  signed: "/NAME.sig" holds its Ed25519
//                                  signature under a key pair drawn at run
//                                  time
//   web start                      the fake https server on 127.0.0.1 (a
//                                  throwaway certificate) with those files
//                                  and "/" for the internet probe; the
//                                  "Web" settings name it (site, updates,
//                                  certificate, limits, the drawn public
//                                  key) and every desk sees a network up
//   dialog open|close              a dialog of the desk's window
//   notices on|off                 the desk's network notices
//   poll                           one pass of the desk's poller, now, then
//                                  what it handed to the desk; a board
//                                  timer it started fires (the board reloads)
//   board reload                   the room board reloaded (FechaAbre)
//   show board ROOM FIELD          prints the field of the room's board row
//   expect board ROOM FIELD VALUE  the field of the board row of the room
//                                  named ROOM ("\n" in VALUE: a line feed)
//   expect rebuilt CODES           the room codes the last reload rebuilt,
//                                  joined by "," ("" for none)
//   expect field NAME FIELD [VALUE] the current row's field (no VALUE:
//                                  empty)
//   expect rows NAME N             the dataset's row count
//   expect column NAME FIELD V|V.. the field of every row, joined by "|"
//   expect sql SELECT ... = VALUE  the one value of a SELECT
//   expect count N                 the presence count (counts)
//   expect web REQUESTS            the requests the fake server had so
//                                  far, "METHOD /target" joined by ","
//   expect marker NAME TEXT        waits (a minute at most) until the file
//                                  NAME of the temporary folder ($TMPDIR)
//                                  holds the line TEXT
//   expect datafile NAME present|absent
//                                  a file of the data folder
//   expect leftovers N             unfinished downloads (".*.part") in the
//                                  data folder
//   expect state KEY VALUE         closenow yes|no, timer N (starts of the
//                                  board timer), refreshaction
//                                  visible|hidden, notices on|off, poller
//                                  alive|stopped
//
// Exit: 0 when every line held, 1 at the first that did not (its line is
// printed), 2 for a usage error (unknown step, wrong arguments, no file).

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quarvel::scenario {

class Runner {
public:
    explicit Runner(std::ostream& out);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    int RunFile(const std::string& path);
    int RunText(const std::string& text);

private:
    struct Desk;

    void Step(const std::vector<std::string>& t, const std::string& line);
    void OpenDesk(const std::vector<std::string>& t);
    void DataSetStep(const std::vector<std::string>& t, const std::string& line);
    void Expect(const std::vector<std::string>& t, const std::string& line);
    bool ModelAction(const std::string& name);
    Desk& Current();
    void ShowDialogs();
    void CheckDialogFailures();
    void CloseDesks();

    std::ostream& out_;
    std::vector<std::unique_ptr<Desk>> desks_;
    // The folder of the script run by RunFile.
    std::string folder_;
    Desk* current_ = nullptr;
    std::vector<std::string> dialogFailures_;
    struct Clock;
    std::unique_ptr<Clock> clock_;
    // The publisher's fake server and what it serves.
    struct Publisher;
    std::unique_ptr<Publisher> publisher_;
    void WebStep(const std::vector<std::string>& t);
    void FakeNetwork(Desk& d);
};

}  // namespace quarvel::scenario
