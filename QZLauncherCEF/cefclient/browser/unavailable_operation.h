// Operations whose actions this build does not have yet do nothing but note, once per process and
// name, in the patch log that they were asked for. Any thread.
#pragma once

namespace client {

void NoteUnavailableOperation(const char* operation);

}  // namespace client
