// Ends on an exception nothing catches, under the Windows program's own terminate handler, so the
// Wine tests can read what such an end says.
#include <stdexcept>

int main() { throw std::runtime_error("the probe's exception"); }
