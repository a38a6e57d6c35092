/* A plug-in loaded with "-d": its constructor reports to the test program,
 * which exports the function. */
extern "C" void startup_test_plugin_loaded(void);

__attribute__((constructor)) static void startup_plugin_init(void)
{
	startup_test_plugin_loaded();
}
