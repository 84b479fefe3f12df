// Stands in for a subsystem library that has no routines yet.
namespace varesko {
int empty_layer_marker = 0;
}
