/*
 * Turns a nil guard into the engine exception carrying its own code.
 */
#include "engine/sql/dataset/nil_guards.h"

#include "engine/core/base/exception.h"

namespace vrd {

void RaiseNilPointer(TVRDNilGuard guard) {
    throw EVRDException(NilGuardCode(guard), "Nil pointer occured");
}

}  // namespace vrd
