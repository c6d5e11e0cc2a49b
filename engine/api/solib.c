/* Load and unload hooks of the shared object. */
void VRNPinitsolib(void);
void VRNPfinitsolib(void);

__attribute__((constructor)) static void virno_solib_load(void) { VRNPinitsolib(); }
__attribute__((destructor)) static void virno_solib_unload(void) { VRNPfinitsolib(); }
