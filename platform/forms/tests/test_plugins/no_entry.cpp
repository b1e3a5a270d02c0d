// A plugin that exports no backend entry point.
extern "C" int tessivar_forms_not_a_backend() { return 0; }
