/*
 * Compares the first three bytes, stopping at the first that differs.
 */
#include "payload.h"

#include "../resources/attached_format.h"

bool checkSignature(const unsigned char* attached) {
  return attached[0] == attachedSignature[0] && attached[1] == attachedSignature[1] &&
         attached[2] == attachedSignature[2];
}
