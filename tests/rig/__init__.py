"""The test rig: machines that run the real Windows programs, and the servers and peers that they talk to."""
