//! Links the C++ half of the macros into this proc-macro crate.
//!
//! With `VORN_CPP_BUILD_DIR` set, the static libraries are taken from that
//! (already built) CMake build directory, so CMake and cargo share one build.
//! Otherwise the C++ tree at the repository root is configured and built
//! under `OUT_DIR`.

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

/// Our static libraries, dependents before their dependencies. Some are
/// header-only for now and produce no archive; those are skipped.
const CPP_LIBS: [&str; 6] = [
    "vorn_bridge",
    "vorn_macros_core",
    "vorn_dotenv",
    "vorn_mysql",
    "vorn_core",
    "rust_syntax",
];

/// System libraries the C++ code uses, linked dynamically.
const SYSTEM_LIBS: [&str; 6] = ["fmt", "icuuc", "ssl", "crypto", "uriparser", "stdc++"];

/// What the C++ build reads, relative to the repository root.
const CPP_INPUTS: [&str; 8] = [
    "CMakeLists.txt",
    "support",
    "rust-syntax",
    "core",
    "mysql",
    "dotenv",
    "macros-core",
    "bridge",
];

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=VORN_CPP_BUILD_DIR");

    let lib_dir = match env::var_os("VORN_CPP_BUILD_DIR").filter(|v| !v.is_empty()) {
        Some(dir) => {
            let dir = PathBuf::from(dir);
            // Relative to what would be ambiguous: this script runs in the
            // package directory, the linker somewhere else.
            if !dir.is_absolute() {
                fail(&format!(
                    "VORN_CPP_BUILD_DIR={} must be an absolute path",
                    dir.display()
                ));
            }
            if !dir.join("libvorn_bridge.a").is_file() {
                fail(&format!(
                    "VORN_CPP_BUILD_DIR={} holds no libvorn_bridge.a; build the CMake target vorn_bridge there first",
                    dir.display()
                ));
            }
            // A reconfigure (say, a header-only library gaining sources) rewrites build.ninja.
            let ninja = dir.join("build.ninja");
            if ninja.is_file() {
                println!("cargo:rerun-if-changed={}", ninja.display());
            }
            dir
        }
        None => build_with_cmake(),
    };

    println!("cargo:rustc-link-search=native={}", lib_dir.display());
    for lib in CPP_LIBS {
        let archive = lib_dir.join(format!("lib{lib}.a"));
        if archive.is_file() {
            println!("cargo:rerun-if-changed={}", archive.display());
            println!("cargo:rustc-link-lib=static={lib}");
        }
    }
    // A symbol left undefined (say, archives in the wrong order) fails here,
    // not later when the compiler loads the macros into some user's build.
    println!("cargo:rustc-link-arg=-Wl,-z,defs");
    for lib in SYSTEM_LIBS {
        println!("cargo:rustc-link-lib=dylib={lib}");
    }
}

fn build_with_cmake() -> PathBuf {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let root = manifest_dir
        .parent()
        .map(Path::to_path_buf)
        .unwrap_or_default();
    if !root.join("CMakeLists.txt").is_file() {
        fail(&format!(
            "no CMakeLists.txt in {}; set VORN_CPP_BUILD_DIR to a built CMake tree",
            root.display()
        ));
    }
    for input in CPP_INPUTS {
        let path = root.join(input);
        // A path that does not exist would make cargo rerun this script every time.
        if path.exists() {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let build_dir = out_dir.join("cpp");
    let cmake = env::var_os("CMAKE").unwrap_or_else(|| "cmake".into());

    let mut configure = Command::new(&cmake);
    configure
        .arg("-S")
        .arg(&root)
        .arg("-B")
        .arg(&build_dir)
        .args([
            "-G",
            "Ninja",
            "-DVORN_BUILD_TESTS=OFF",
            "-DVORN_BUILD_BENCHMARKS=OFF",
            "-DVORN_BUILD_FUZZ=OFF",
            "-DCMAKE_BUILD_TYPE=Release",
        ]);
    run(configure, "configuring the C++ library");

    // The machine may be shared; never ask for more than 8 jobs.
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<u32>().ok())
        .unwrap_or(8)
        .clamp(1, 8);
    let mut build = Command::new(&cmake);
    build
        .arg("--build")
        .arg(&build_dir)
        .args(["--target", "vorn_bridge", "-j"])
        .arg(jobs.to_string());
    run(build, "building the C++ library");
    build_dir
}

fn run(mut command: Command, what: &str) {
    match command.output() {
        Ok(out) if out.status.success() => {}
        Ok(out) => {
            eprintln!("{}", String::from_utf8_lossy(&out.stdout));
            eprintln!("{}", String::from_utf8_lossy(&out.stderr));
            fail(&format!("{what} failed ({}): {:?}", out.status, command));
        }
        Err(e) => fail(&format!(
            "{what}: cannot run {:?}: {e}",
            command.get_program()
        )),
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
