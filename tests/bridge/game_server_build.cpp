// The loopback gRPC server of the game-client tests, built into this suite too for the
// methods that call the game server.
// GCC warns about anonymous-namespace types of an included source file; here they are meant.
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#include "tests/game/grpc_test_server.cpp"  // NOLINT(bugprone-suspicious-include)
