/* solib: the load and unload hooks of the shared object.  Loading marks the
   library as loaded as a shared object (VRNPinitsolib), so that its first
   environment registers no exit handler; unloading releases the library-wide
   state (VRNPfinitsolib) in the handler's place. */
void VRNPinitsolib(void);
void VRNPfinitsolib(void);

__attribute__((constructor)) static void virno_solib_load(void) { VRNPinitsolib(); }
__attribute__((destructor)) static void virno_solib_unload(void) { VRNPfinitsolib(); }
