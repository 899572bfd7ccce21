#pragma once
// quarvel --init: the start-up without windows. It creates or opens the
// data folder, the settings and the database as a start does, then writes
//   data DIR
//   database PATH
//   tables N
// to out and answers 0. Its questions are answered No and its notices go
// to err; a failure writes its message to err and answers 1. The engine
// must be running.

#include <QString>
#include <functional>

namespace quarvel {

using LineWriter = std::function<void(const QString& line)>;

int RunInit(const LineWriter& out, const LineWriter& err);

}  // namespace quarvel
