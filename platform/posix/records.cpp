// Clearing the record of calls: every file that keeps some clears its own.
#include "internal.h"

namespace native {

void clearRecords() {
  clearFileRecords();
  clearPathRecords();
  clearProcessRecords();
  clearMutexRecords();
}

}  // namespace native
