// test-provider: the framework's test provider served over the plugin protocol.
#include "framework/serve.h"
#include "testprovider.h"

int main() { return framework::Serve(testprovider::New); }
