fn main() { let x: Vec<u8> = vec![1, 2, 3]; }
