#pragma once
// The request loop of every mode of the engine helper: one request per line
// on standard input, its first word the request's name; one reply line each
// on standard output, flushed at once ("error CODE" with the native code of
// an engine failure, "error 0" for any other). It ends at the end of input.
// With VRD_HELPER_ERRORS set in its environment, each failure's request and
// message also go to standard error, for tracing a run that failed.

#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/core/base/exception.h"

namespace vrd::test {

using RequestHandler = std::function<std::string(const std::string& name, std::istringstream& arguments)>;

inline void ServeRequests(const RequestHandler& answer) {
    const bool traceErrors = std::getenv("VRD_HELPER_ERRORS") != nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        std::string reply;
        try {
            reply = answer(name, in);
        } catch (const EVRDException& e) {
            reply = "error " + std::to_string(e.NativeError);
            if (traceErrors) std::cerr << "helper: " << line << ": " << reply << " " << e.what() << std::endl;
        } catch (const std::exception& e) {
            reply = "error 0";
            if (traceErrors) std::cerr << "helper: " << line << ": " << e.what() << std::endl;
        }
        std::cout << reply << std::endl;
    }
}

}  // namespace vrd::test
