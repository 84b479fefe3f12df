%sample_001                                                                                                    Detector  1
%Gold, synthetic, file 1                                                         
%Made by make_datasets                                                           
%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  E(KeV),    GoF
%Peak file: sample_001.pk1
