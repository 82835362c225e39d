#include <lumo/lumo.h>

int main() { return lumo::LUMOInit(); }
