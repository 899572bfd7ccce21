/*
 * Raises database errors and passes exceptions that nobody caught to one process-wide handler.
 * Installing and restoring go through the same swap under a mutex, so nested scopes must end in
 * reverse order to bring the earlier handlers back.
 */
#include "platform/data/db_errors.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace vrd::data {

namespace {

void WriteToStandardError(const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }

std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}

TExceptionHandler& Handler() {
    static TExceptionHandler handler = WriteToStandardError;
    return handler;
}

TExceptionHandler Swap(TExceptionHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    std::swap(Handler(), handler);
    return handler;
}

}  // namespace

void DatabaseError(const std::string& text) { throw EDatabaseError(text); }

void DatabaseErrorFmt(std::string_view format, std::initializer_list<rtl::TVarRec> args) {
    throw EDatabaseError(rtl::Format(format, args));
}

void HandleException(const std::exception& e) {
    if (dynamic_cast<const rtl::EAbort*>(&e) != nullptr) return;
    TExceptionHandler handler;
    {
        // The handler is copied under the lock and called after its release. It may therefore
        // install another handler or report a further exception without locking the non-recursive
        // mutex twice.
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Handler();
    }
    if (handler) handler(e);
}

void HandleCurrentException() {
    try {
        // Rethrowing recovers the exception's type; with none being handled, this ends the process
        // through std::terminate.
        throw;
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleException(std::runtime_error("Unknown exception"));
    }
}

ScopedExceptionHandler::ScopedExceptionHandler(TExceptionHandler handler) : previous_(Swap(std::move(handler))) {}

ScopedExceptionHandler::~ScopedExceptionHandler() { Swap(std::move(previous_)); }

}  // namespace vrd::data
