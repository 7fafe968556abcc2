// The services' tests run the connection client on the event loop, bound to it as the program
// binds it at start-up.
#include "App/ClientEvents.h"

namespace {

const bool s_bound = (ClientEventsBind(), true);

} // namespace
