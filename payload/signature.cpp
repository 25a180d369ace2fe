#include "payload.h"

static const unsigned char signature[3] = {'Z', 'U', 'Q'};

bool checkSignature(const unsigned char* attached) {
  return attached[0] == signature[0] && attached[1] == signature[1] && attached[2] == signature[2];
}
